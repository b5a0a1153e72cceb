// Installing a version line from its whole zip: unpacked into its stage as it downloads,
// completed and swapped in for the line folder.
#include "launcher/launcher.h"

#include "http/download_path.h"
#include "install/file_work.h"
#include "install/installed_hashes.h"
#include "install/line_swap.h"
#include "install/staging.h"
#include "install/stream_stage.h"
#include "launcher/download_limits.h"
#include "platform/process.h"
#include "platform/running_program.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace fs = boost::filesystem;

namespace {

// How long a swap refused by a file in use, or a download for a line whose program runs,
// waits before it looks again.
constexpr std::chrono::seconds s_swapRetry{1};

} // namespace

void Launcher::waitWhileLineRuns(const SoftwareRelease& release) {
    const fs::path executable = layout.lineExecutable(softwareKey, release.version);
    report(ReportLevel::Warning, "installRelease",
           "<" + executable.string() + "> runs; the update waits until it has ended.");
    onSoftwareRunning(versionText(release.version).c_str());
    // Waited for on a thread of its own: the window's thread calls this from the selector.
    Launcher* self = this;
    std::thread([self, release, executable] {
        do
            std::this_thread::sleep_for(s_swapRetry);
        while (programRunning(executable));
        reportNote("installRelease", "<" + executable.string() + "> has ended: the update goes on");
        self->runStep([&] { self->fetchRelease(release, true); });
    }).detach();
}

void Launcher::downloadSoftware(const SoftwareRelease& release) {
    const std::string& url = release.url;
    const VersionNumber& version = release.version;
    Launcher* self = this;
    const std::string text = versionText(version);
    const fs::path line = layout.lineFolder(softwareKey, version);
    const fs::path stage = layout.stagingFolder(softwareKey, version);
    // The line is replaced whole: what was recorded of its files' digests no longer holds.
    boost::system::error_code ec;
    fs::remove(install::hashCacheFile(layout.downloads(), line), ec);
    const fs::path zip =
        downloadFilePath(DownloadRequest::intoFolder(url, layout.downloads())).value_or(fs::path());
    auto stream = std::make_shared<install::StreamStage>(
        stage, zip, archiveLimits(settings.pace, 0).minFreeBytes);
    ArchiveFollower follower;
    follower.tap = stream;
    // A stream that cannot go on ended the download: the unpacking failed, not the transfer.
    follower.failed = [self, stream, text] {
        const bool halted = stream->halted();
        const install::InstallOutcome unpacked = stream->abandon();
        if (!halted)
            return false;
        self->failStage(esStageUnzipSoftware, text, unpacked.cause());
        return true;
    };
    // Unpacked as it arrives; nothing of a zip that is not the manifest's is swapped in.
    downloadArchive(
        esStageDownloadSoftware, text, url, release.mirrorUrls(), release.archive,
        [self, version, text, stream](const fs::path& path) {
            self->onSoftwareDownloaded(path, version, text, *stream);
        },
        std::move(follower));
}

void Launcher::onSoftwareDownloaded(const fs::path& path, const VersionNumber& version,
                                    const std::string& versionText, install::StreamStage& stream) {
    enterStage(esStageUnzipSoftware, versionText);
    if (const install::InstallOutcome staged =
            stream.complete(executableFileName(softwareKey), stageMarkerText(version));
        !staged) {
        failStage(esStageUnzipSoftware, versionText, staged.cause());
        return;
    }
    // The staged folder is the whole release now; an interrupted swap is completed from it.
    removeOrReport(path, "onSoftwareDownloaded");
    if (swapStagedLine(version, versionText))
        startSoftware(version);
}

std::string Launcher::stageMarkerText(const VersionNumber& version) const {
    install::LineMarker marker{versionText(version), {}};
    const std::vector<SoftwareRelease>& releases = manifest->releases;
    const auto release =
        std::find_if(releases.begin(), releases.end(), [&](const SoftwareRelease& entry) {
            return sameLine(entry.version, version);
        });
    if (release != releases.end())
        marker.deleteFiles = release->deleteFiles;
    return install::lineMarkerText(marker);
}

bool Launcher::swapStagedLine(const VersionNumber& version, const std::string& versionText) {
    const fs::path folder = layout.lineFolder(softwareKey, version);
    // Recorded as soon as the new folder stands, so that no interruption leaves the
    // version file naming another patch than the folder holds; the obsolete paths go
    // before the marker does, so that a later start applies them when this one is cut off.
    const auto swapped = [&](const std::string& markerText) {
        localVersions->recordInstalled(version);
        saveVersionFile("onSoftwareDownloaded");
        reportNote("onSoftwareDownloaded",
                   versionText + " swapped in as <" + folder.string() + ">");
        removeListedPaths(folder, install::readLineMarker(markerText).deleteFiles,
                          "onSoftwareDownloaded");
    };
    for (bool told = false;; told = true) {
        const install::SwapResult result = install::swapInLine(folder, layout.downloads(), swapped);
        if (result.standing()) {
            if (!result)
                report(
                    ReportLevel::Warning, "onSoftwareDownloaded",
                    "<" + folder.string() +
                        "> is installed; what is left of the swap is removed at the next start.");
            return true;
        }
        if (result.outcome != install::SwapOutcome::InUse) {
            // The staged folder stays; the next start tries the swap again.
            failStage(esStageSwapSoftware, versionText,
                      "the staged folder could not replace <" + folder.string() + ">");
            return false;
        }
        if (!told) {
            report(ReportLevel::Warning, "onSoftwareDownloaded",
                   "<" + folder.string() + "> is in use; the swap is tried again every second.");
            onSoftwareRunning(versionText.c_str());
        }
        std::this_thread::sleep_for(s_swapRetry);
    }
}

void Launcher::saveVersionFile(const char* routine) {
    const fs::path record = layout.versionFile(softwareKey);
    if (const SaveResult saved = localVersions->save(record); !saved) {
        report(ReportLevel::Error, routine,
               "save <" + record.string() + "> failed (" + saved.failure + ").");
    }
}
