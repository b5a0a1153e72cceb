// The old launcher's side of the self-update (step 1 of launcher/self_update.h).
#include "launcher/launcher.h"

#include "launcher/self_update.h"

namespace fs = boost::filesystem;

void Launcher::downloadLauncher(const std::string& url, const std::string& version,
                                const ArchiveAttributes& archive) {
    Launcher* self = this;
    // Checked before the hand-over: a zip that is not the manifest's never reaches the copy.
    downloadArchive(esStageDownloadLauncher, version, url, archive,
                    [self](const fs::path& path) { self->onLauncherDownloaded(path); });
}

void Launcher::onLauncherDownloaded(const fs::path& path) {
    handOverToCopy(layout, manifest->launcherDeleteFiles, exePath, path);
    onQuit();
}
