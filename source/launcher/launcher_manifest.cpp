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
#include <utility>

namespace fs = boost::filesystem;

namespace {

// The system's time as seconds since 1970-01-01T00:00:00Z.
std::int64_t secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

void Launcher::run() {
    if (!lockFailure.empty()) {
        // The first stage writes into the folder too: it fails with this cause instead.
        enterStage(esStageFetchManifest, "");
        failStage(esStageFetchManifest, "", lockFailure);
        return;
    }
    Launcher* self = this;
    if (manifestWatch.started)
        manifestWatch.started();
    downloadForStage(esStageFetchManifest, "", settings.manifestUrl, [self](const fs::path& path) {
        if (self->manifestWatch.settled)
            self->manifestWatch.settled(true);
        self->onManifestDownloaded(path);
    });
}

void Launcher::onManifestDownloaded(const fs::path& path) {
    // Read once: what was checked is what the plan reads, never the file again.
    ManifestRead read =
        readDownloadedManifest(path, publicKeys, layout.manifestSerial(),
                               {settings.site, settings.minSerial, secondsSinceEpoch()});
    if (!read.verdict) {
        removeOrReport(path, "onManifestDownloaded");
        failStage(esStageFetchManifest, "", read.verdict.cause(),
                  manifestRefusalCause(read.verdict.kind()));
        return;
    }
    manifestPath = path;
    manifestDocument = std::move(read.document);
    (void)manifest->readLauncher(manifestDocument, settings.launcherKey);
    // Only the launcher entry is read so far: the software part of this plan is not used.
    const UpdatePlan plan =
        planUpdate(*manifest, *localVersions, requestedLine, {}, settings.runningVersion);
    if (plan.action != UpdateAction::SelfUpdate) {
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
    if (failed != options.end() && failed->second == plan.launcherVersion) {
        failStage(esStageDownloadLauncher, plan.launcherVersion,
                  "launcher " + plan.launcherVersion + " could not replace this one in this run",
                  ShownCause::LauncherSwapFailed);
        return;
    }
    reportNote("onManifestDownloaded", "launcher " + plan.launcherVersion +
                                           " is published, this is " + settings.runningVersion +
                                           ": replacing this launcher");
    downloadLauncher(plan.launcherUrl, plan.launcherVersion, plan.launcherArchive);
}
