// Installing a version line from its zip and starting its executable.
#include "launcher/launcher.h"

#include "install/line_swap.h"
#include "install/stage_unpack.h"
#include "install/staging.h"
#include "launcher/file_work.h"
#include "platform/process.h"
#include "report/report.h"

#include <algorithm>

namespace fs = boost::filesystem;

void Launcher::downloadSoftware(const std::string& url, const VersionNumber& version,
                                const ArchiveAttributes& archive) {
    Launcher* self = this;
    const std::string text = versionText(version);
    // Checked before unpacking: nothing of a zip that is not the manifest's is used.
    downloadArchive(esStageDownloadSoftware, text, url, archive,
                    [self, version, text](const fs::path& path) {
                        self->onSoftwareDownloaded(path, version, text);
                    });
}

void Launcher::onSoftwareDownloaded(const fs::path& path, const VersionNumber& version,
                                    const std::string& versionText) {
    enterStage(esStageUnzipSoftware, versionText);
    if (!stageAndSwapLine(path, version, versionText)) {
        return;
    }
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

bool Launcher::stageAndSwapLine(const fs::path& zip, const VersionNumber& version,
                                const std::string& versionText) {
    const fs::path folder = layout.lineFolder(softwareKey, version);
    Launcher* self = this;
    ProgressCallback progress = [self, versionText](std::uint64_t now, std::uint64_t total) {
        self->onProgress(esStageUnzipSoftware, versionText.c_str(), now, total);
    };
    // Unpacked and checked beside the live folder, which stays untouched until the swap.
    std::string cause;
    if (!install::unpackIntoStage(zip, install::lineStageFolder(layout.downloads(), folder),
                                  executableFileName(softwareKey), versionText, std::move(progress),
                                  cause)) {
        failStage(esStageUnzipSoftware, versionText, cause);
        return false;
    }
    // The staged folder is the whole release now; an interrupted swap is completed from it.
    removeOrReport(zip, "onSoftwareDownloaded");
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
