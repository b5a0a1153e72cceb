// The base Launcher as a program: reports on the console, no window. The
// workflow ends the process through exit() from a worker thread.
#include "build_settings.h"

#include "launcher/command_line.h"
#include "launcher/launcher.h"

#include <chrono>
#include <thread>

int main(int argc, char** argv) {
    LauncherSettings settings{build::kManifestUrl, build::kLauncherKey, build::kLauncherVersion,
                              build::kPublicKeys};
    // The launcher's limits with a short time window, so that a stalled server costs the
    // tests seconds; the connect timeout stays roomy for a loaded machine.
    settings.pace.connectTimeoutSeconds = 10;
    settings.pace.lowSpeedSeconds = 3;
    // Never destroyed: worker threads use it until the process ends.
    s_launcher = new Launcher(settings);
    if (!parseCommandLine(argc, argv)) {
        return -1;
    }
    s_launcher->run();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}
