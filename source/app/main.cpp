// Entry point: register the UI actions, create the one launcher from the
// build settings, let the command line act, open the window, start the
// update workflow and run frames until the window is asked to close.
#include "build_settings.h"
#include "events/event_queue.h"
#include "events/launcher_imgui.h"
#include "gui/gui.h"
#include "launcher/command_line.h"
#include "launcher/launcher.h"

int main(int argc, char** argv) {
    registerActions();
    const LauncherSettings settings{build::kManifestUrl, build::kLauncherKey,
                                    build::kLauncherVersion};
    s_launcher = new LauncherImGui(settings); // lives until the process ends
    if (!parseCommandLine(argc, argv))
        return -1;
    if (!initGui())
        return -1;
    s_launcher->run();
    runGui();
    return 0;
}
