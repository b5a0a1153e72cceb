// Installing a version line from its zip and starting its executable.
#include "launcher/launcher.h"

#include "install/installed_hashes.h"
#include "install/line_swap.h"
#include "install/staging.h"
#include "install/stream_stage.h"
#include "launcher/download_limits.h"
#include "launcher/file_work.h"
#include "platform/process.h"
#include "report/report.h"
#include "transfer/download_path.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <memory>

namespace fs = boost::filesystem;

void Launcher::downloadSoftware(const std::string& url, const VersionNumber& version,
                                const ArchiveAttributes& archive) {
    Launcher* self = this;
    const std::string text = versionText(version);
    const fs::path line = layout.lineFolder(softwareKey, version);
    const fs::path stage = install::lineStageFolder(layout.downloads(), line);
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
        const std::string cause = stream->abandon();
        if (!halted)
            return false;
        self->failStage(esStageUnzipSoftware, text, cause);
        return true;
    };
    // Unpacked as it arrives; nothing of a zip that is not the manifest's is swapped in.
    downloadArchive(
        esStageDownloadSoftware, text, url, archive,
        [self, version, text, stream](const fs::path& path) {
            self->onSoftwareDownloaded(path, version, text, *stream);
        },
        std::move(follower));
}

void Launcher::onSoftwareDownloaded(const fs::path& path, const VersionNumber& version,
                                    const std::string& versionText, install::StreamStage& stream) {
    enterStage(esStageUnzipSoftware, versionText);
    std::string cause;
    if (!stream.complete(executableFileName(softwareKey), versionText, cause)) {
        failStage(esStageUnzipSoftware, versionText, cause);
        return;
    }
    // The staged folder is the whole release now; an interrupted swap is completed from it.
    removeOrReport(path, "onSoftwareDownloaded");
    if (!swapStagedLine(version, versionText)) {
        return;
    }
    finishInstall(version);
}

void Launcher::finishInstall(const VersionNumber& version) {
    const fs::path folder = layout.lineFolder(softwareKey, version);
    const std::vector<SoftwareRelease>& releases = manifest->releases;
    const auto release =
        std::find_if(releases.begin(), releases.end(), [&](const SoftwareRelease& entry) {
            return sameLine(entry.version, version);
        });
    if (release != releases.end()) {
        removeListedPaths(folder, release->deleteFiles, "onSoftwareDownloaded");
    }
    startSoftware(version);
}

bool Launcher::swapStagedLine(const VersionNumber& version, const std::string& versionText) {
    const fs::path folder = layout.lineFolder(softwareKey, version);
    // Recorded as soon as the new folder stands, so that no interruption leaves the
    // version file naming another patch than the folder holds.
    bool standing = false;
    const bool swapped = install::swapInLine(folder, layout.downloads(), [&](const std::string&) {
        standing = true;
        localVersions->recordInstalled(version);
        saveVersionFile("onSoftwareDownloaded");
    });
    if (!standing) {
        // Nothing was moved when the live folder could not be set aside (a program holds
        // it); a swap broken off later is completed by the next start's recovery.
        failStage(esStageUnzipSoftware, versionText,
                  "the staged folder could not replace <" + folder.string() + ">");
        return false;
    }
    if (!swapped) {
        report(ReportLevel::Warning, "onSoftwareDownloaded",
               "<" + folder.string() +
                   "> is installed; what is left of the swap is removed at "
                   "the next start.");
    }
    return true;
}

void Launcher::startSoftware(const VersionNumber& version) {
    localVersions->latestOpen = version;
    saveVersionFile("startSoftware");
    const fs::path executable = layout.lineExecutable(softwareKey, version);
    if (!startProcess(executable, {}, executable.parent_path())) {
        reportFailedOn("startSoftware", "start", executable.string());
    }
    onQuit();
}

void Launcher::saveVersionFile(const char* routine) {
    const fs::path record = layout.versionFile(softwareKey);
    if (const SaveResult saved = localVersions->save(record); !saved) {
        report(ReportLevel::Error, routine,
               "save <" + record.string() + "> failed (" + saved.failure + ").");
    }
}
