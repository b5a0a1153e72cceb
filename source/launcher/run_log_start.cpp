/*
 * Holds the process's early log lines until a log is chosen: a hand-over process appends at once,
 * while a normal start waits for the lock's outcome to choose between rotating and appending.
 */
#include "launcher/run_log_start.h"

#include "log/run_log.h"

RunLogPlace runLogPlace(const CommandLine& line, const InstallLayout& layout) {
    RunLogPlace place;
    place.handOver = line.notOccupied || line.remove || line.unzip;
    // A copy in "app/unziper" logs into "app".
    place.file = line.unzip ? InstallLayout(layout.launcherFolder().parent_path()).logFile()
                            : layout.logFile();
    return place;
}

void beginRunLog(int argc, char** argv, const InstallLayout& layout) {
    holdRunLog();
    const std::optional<CommandLine> line = readCommandLine(argc, argv);
    if (!line)
        return;
    const RunLogPlace place = runLogPlace(*line, layout);
    if (place.handOver)
        (void)openRunLog(place.file, LogOpening::Append);
}

void openNormalStartLog(const InstallLayout& layout, bool holdsLock) {
    (void)openRunLog(layout.logFile(), holdsLock ? LogOpening::Rotate : LogOpening::Append);
}
