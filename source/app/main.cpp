// Entry point: register the UI actions, create the one launcher from the
// build settings, let the command line act, take the folder and repair what an
// interruption left, and start the update workflow at once. The window is
// opened only when the workflow posts its first record; a workflow that ends
// without one ends the process without any window.
#include "build_settings.h"
#include "events/event_queue.h"
#include "events/launcher_imgui.h"
#include "gui/gui.h"
#include "launcher/command_line.h"
#include "launcher/launcher.h"

int main(int argc, char** argv) {
    registerActions();
    const LauncherSettings settings{build::kManifestUrl, build::kLauncherKey,
                                    build::kLauncherVersion, build::kPublicKeys};
    s_launcher = new LauncherImGui(settings); // lives until the process ends
    if (!parseCommandLine(argc, argv))
        endProcess(-1);
    if (!s_launcher->prepareStart())
        endProcess(0); // another launcher is at work here: nothing to show
    s_launcher->run();
    runGuiWhenNeeded();
}
