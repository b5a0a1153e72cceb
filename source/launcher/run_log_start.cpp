/*
 * Chooses which folder's log a start writes to and when it is opened. beginRunLog opens it at
 * once, appending, for an admitted hand-over, so its lines join the log of the launcher folder
 * concerned. Other starts leave it to openNormalStartLog, where holding the lock decides between
 * rotating and appending.
 */
#include "launcher/run_log_start.h"

#include "launcher/hand_over_check.h"
#include "log/run_log.h"

RunLogPlace runLogPlace(const CommandLine& line, const InstallLayout& layout, bool admitted) {
    RunLogPlace place;
    place.handOver = admitted;
    place.file = admitted ? InstallLayout(handOverFolder(line, layout.launcherFolder())).logFile()
                          : layout.logFile();
    return place;
}

void beginRunLog(int argc, char** argv, const InstallLayout& layout) {
    holdRunLog();
    const std::optional<CommandLine> line = readCommandLine(argc, argv);
    // An unreadable command line leaves the log held and unopened here.
    if (!line)
        return;
    std::string refusal;
    const RunLogPlace place =
        runLogPlace(*line, layout, handOverAdmissible(*line, layout.launcherFolder(), refusal));
    if (place.handOver)
        (void)openRunLog(place.file, LogOpening::Append);
}

void openNormalStartLog(const InstallLayout& layout, bool holdsLock) {
    (void)openRunLog(layout.logFile(), holdsLock ? LogOpening::Rotate : LogOpening::Append);
}
