// Installing a version line from its zip and starting its executable.
#include "launcher/launcher.h"

#include "launcher/file_work.h"
#include "platform/process.h"
#include "report/report.h"
#include "transfer/zip_extract.h"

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
    const fs::path folder = layout.lineFolder(softwareKey, version);
    Launcher* self = this;
    ProgressCallback progress = [self, versionText](std::uint64_t now, std::uint64_t total) {
        self->onProgress(esStageUnzipSoftware, versionText.c_str(), now, total);
    };
    // A failure also when a single file entry was not written whole: never record
    // a partial install.
    const TransferResult unpacked = ExtractZip(path, folder, std::move(progress));
    if (!unpacked) {
        failStage(esStageUnzipSoftware, versionText, unpacked.cause());
        return;
    }
    localVersions->recordInstalled(version);
    removeOrReport(path, "onSoftwareDownloaded");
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

void Launcher::startSoftware(const VersionNumber& version) {
    localVersions->latestOpen = version;
    const fs::path record = layout.versionFile(softwareKey);
    if (const SaveResult saved = localVersions->save(record); !saved) {
        report(ReportLevel::Error, "startSoftware",
               "save <" + record.string() + "> failed (" + saved.failure + ").");
    }
    const fs::path executable = layout.lineExecutable(softwareKey, version);
    if (!startProcess(executable, {}, executable.parent_path())) {
        reportFailedOn("startSoftware", "start", executable.string());
    }
    onQuit();
}
