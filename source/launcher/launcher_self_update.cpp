// The old launcher's side of the self-update (step 1 of launcher/self_update.h).
#include "launcher/launcher.h"

#include "launcher/self_update.h"

namespace fs = boost::filesystem;

void Launcher::downloadLauncher(const std::string& url, const std::string& version) {
    Launcher* self = this;
    downloadForStage(esStageDownloadLauncher, version, url,
                     [self](const fs::path& path) { self->onLauncherDownloaded(path); });
}

void Launcher::onLauncherDownloaded(const fs::path& path) {
    handOverToCopy(layout, manifest->launcherDeleteFiles, exePath, path);
    onQuit();
}
