// Installing a version line from its zip and starting its executable.
#include "launcher/launcher.h"

#include "launcher/launcher_paths.h"
#include "platform/process.h"
#include "transfer/download_task.h"
#include "transfer/zip_extract.h"

#include <algorithm>
#include <cstdio>

namespace fs = boost::filesystem;

void Launcher::downloadSoftware(const std::string& url, const VersionNumber& version) {
    Launcher* self = this;
    const std::string text = versionText(version);
    TaskCallbacks callbacks;
    callbacks.done = [self, version, text](const char* path) {
        self->onSoftwareDownloaded(path ? path : "", version, text);
    };
    callbacks.error = [self, text]() { self->onError(esStageDownloadSoftware, text.c_str()); };
    callbacks.progress = [self, text](std::uint64_t now, std::uint64_t total) {
        self->onProgress(esStageDownloadSoftware, text.c_str(), now, total);
    };
    startDownloadTask(url, kDownloadFolder, std::move(callbacks));
}

void Launcher::onSoftwareDownloaded(const std::string& path, const VersionNumber& version,
                                    const std::string& versionText) {
    const std::string folder = lineFolder(softwareKey, version);
    Launcher* self = this;
    ProgressCallback progress = [self, versionText](std::uint64_t now, std::uint64_t total) {
        self->onProgress(esStageUnzipSoftware, versionText.c_str(), now, total);
    };
    // False also when a single file entry was not written whole: never record
    // a partial install.
    if (!ExtractZip(path, folder, std::move(progress))) {
        onError(esStageUnzipSoftware, versionText.c_str());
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
    localVersions->save(versionFile(softwareKey));
    const fs::path executable = absoluteOrSame(lineExecutable(softwareKey, version));
    const fs::path folder = executable.parent_path();
    if (!startProcess(executable.string(), {}, folder.string())) {
        std::fprintf(stderr, "Error[startSoftware]: start <%s> failed.\n",
                     executable.string().c_str());
    }
    onQuit();
}
