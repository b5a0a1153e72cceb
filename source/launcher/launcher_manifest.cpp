// The first stage: the manifest fetched, verified when the launcher is keyed, and its
// launcher entry compared with this launcher (a self-update, or on to the software).
#include "launcher/launcher.h"

#include "install/file_work.h"
#include "launcher/manifest_verification.h"
#include "launcher/update_plan.h"
#include "report/report.h"
#include "startup/hand_over.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The system's time as seconds since 1970-01-01T00:00:00Z.
std::int64_t secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The manifest's locations: LAUNCHER_MANIFEST_URL is one URL or a comma-separated list.
std::vector<std::string> manifestLocations(const std::string& setting) {
    std::vector<std::string> urls;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = setting.find(',', start);
        const std::string url = setting.substr(start, comma - start);
        if (!url.empty())
            urls.push_back(url);
        if (comma == std::string::npos)
            return urls;
        start = comma + 1;
    }
}

} // namespace

void Launcher::run() {
    if (lockFailure) {
        // The first stage writes into the folder too: it fails with this cause instead.
        enterStage(esStageFetchManifest, "");
        failStage(esStageFetchManifest, "", *lockFailure);
        return;
    }
    Launcher* self = this;
    if (manifestWatch.started)
        manifestWatch.started();
    const std::vector<std::string> locations = manifestLocations(settings.manifestUrl);
    DownloadRequest request =
        DownloadRequest::intoFolder(locations.front(), layout.downloads(), layout.trustFile());
    request.mirrors.assign(locations.begin() + 1, locations.end());
    if (keyed()) {
        // Each location's manifest must verify on its own: one that does not (another
        // site's, an older serial than this folder accepted) gives way to the next.
        // The document read from the location that passed is the one the workflow reads
        // (on this worker, before onManifestDownloaded).
        request.accept = [self](const fs::path& path) -> HttpOutcome {
            ManifestRead read = readDownloadedManifest(
                path, self->publicKeys, self->layout.manifestSerial(),
                {self->settings.site, self->settings.minSerial, secondsSinceEpoch()});
            if (!read.verdict) {
                self->manifestRefusal = read.verdict.kind();
                return HttpOutcome::failure(TransferFailure::Rejected, read.verdict.cause());
            }
            self->manifestDocument = std::move(read.document);
            return {};
        };
    }
    downloadForStage(
        esStageFetchManifest, "", std::move(request),
        [self](const fs::path& path) {
            if (self->manifestWatch.settled)
                self->manifestWatch.settled(true);
            self->onManifestDownloaded(path);
        },
        false);
}

void Launcher::onManifestDownloaded(const fs::path& path) {
    // Read once: what was checked is what the plan reads, never the file again. A keyed
    // launcher checked it as it arrived (run) and kept what it read.
    if (!keyed())
        manifestDocument = ManifestDocument::load(path);
    manifestPath = path;
    (void)manifest->readLauncher(manifestDocument, settings.launcherKey);
    // Only the launcher entry is read so far: the software part is planned once a key is.
    const std::optional<LauncherUpdate> update = planLauncher(*manifest, settings.runningVersion);
    if (!update) {
        reportNote("onManifestDownloaded",
                   "launcher " + settings.runningVersion + " is the published one");
        if (requestedLine) {
            installOrStart(requestedLine->key);
        } else {
            onSelectSoftware();
        }
        return;
    }
    removeOrReport(path, "onManifestDownloaded");
    const auto failed = options.find(kUpdateFailedOption);
    if (failed != options.end() && failed->second == update->version) {
        failStage(esStageDownloadLauncher, update->version,
                  "launcher " + update->version + " could not replace this one in this run",
                  ShownCause::LauncherSwapFailed);
        return;
    }
    reportNote("onManifestDownloaded", "launcher " + update->version + " is published, this is " +
                                           settings.runningVersion + ": replacing this launcher");
    downloadLauncher(update->url, update->mirrors, update->version, update->archive);
}
