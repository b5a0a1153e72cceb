// Entry point: take the console it was started from, register the UI actions,
// create the one launcher from the build settings, let the command line act,
// take the folder and repair what an interruption left, and start the update
// workflow at once. The window is opened only when the workflow posts its first
// record; a workflow that ends without one ends the process without any window.
#include "build_settings.h"
#if BUILD_TEST_VENDOR_PORT
#include "app/test_vendor_port.h"
#endif
#include "events/event_queue.h"
#include "events/launcher_imgui.h"
#include "gui/gui.h"
#include "launcher/launcher.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "startup/command_line.h"
#include "startup/hand_over_wait.h"
#include "startup/run_log_start.h"
#include "startup/usage.h"

int main(int argc, char** argv) {
    useParentConsole(); // before anything is printed
    registerActions();
    LauncherSettings settings{build::kManifestUrl, build::kLauncherKey, build::kLauncherVersion,
                              build::kPublicKeys};
#if BUILD_TEST_VENDOR_PORT
    settings.manifestUrl = build::withTestVendorPort(settings.manifestUrl);
#endif
    settings.site = build::kSite;
    settings.minSerial = build::kMinSerial;
    settings.pace.retryBaseMilliseconds = build::kRetryBaseMilliseconds;
    settings.pace.connections = build::kConnections;
    settings.pace.splitMinBytes = build::kSplitMinBytes;
    s_launcher = new LauncherImGui(settings); // lives until the process ends
    Utf8Arguments arguments(argc, argv);      // lives as long as the process
    const InstallLayout& layout = s_launcher->getLayout();
    // Read once: the usage, the log and the launcher take the same line.
    const std::optional<CommandLine> line = readCommandLine(arguments.argc(), arguments.argv());
    if (printUsageWhenAsked(line, layout))
        return 0;
    beginRunLog(line, layout);
    noteRunStart(arguments.argc(), arguments.argv(), line, layout, settings.runningVersion,
                 settings.manifestUrl);
    if (!parseCommandLine(line)) {
        if (copyWorkRunning())
            runGuiWhenNeeded(); // the hand-over copy at work
        endProcess(-1);
    }
    // The folder's lock held: the previous log is rotated; without it, appended to.
    const bool goOn = s_launcher->prepareStart();
    openNormalStartLog(layout, goOn && s_launcher->holdsFolderLock());
    if (!goOn)
        endProcess(0); // another launcher is at work here: nothing to show
    s_launcher->run();
    runGuiWhenNeeded();
}
