// The old launcher's side of the self-update (step 1 of startup/hand_over.h).
#include "launcher/launcher.h"

#include "install/stage_unpack.h"
#include "install/staging.h"
#include "platform/process.h"
#include "startup/hand_over.h"

namespace fs = boost::filesystem;

void Launcher::downloadLauncher(const std::string& url, const std::vector<std::string>& mirrors,
                                const std::string& version, const ArchiveAttributes& archive) {
    Launcher* self = this;
    // Checked before the hand-over: a zip that is not the manifest's never reaches the copy.
    downloadArchive(
        esStageDownloadLauncher, version, url, mirrors, archive,
        [self, version](const fs::path& path) { self->onLauncherDownloaded(path, version); });
}

void Launcher::onLauncherDownloaded(const fs::path& path, const std::string& version) {
    // Unpacked and checked before the hand-over: an archive that cannot replace this
    // launcher ends the update here, with this stage's error, and is not fetched again.
    if (const install::InstallOutcome staged =
            install::unpackIntoStage(path, layout.launcherStagingFolder(),
                                     executableFileName("launcher"), version, ProgressCallback());
        !staged) {
        failStage(esStageDownloadLauncher, version, staged.cause());
        return;
    }
    handOverToCopy(layout, manifest->launcherDeleteFiles, exePath, path);
    onQuit();
}
