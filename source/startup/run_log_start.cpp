#include "startup/run_log_start.h"

#include "log/run_log.h"
#include "report/escape.h"
#include "report/report.h"
#include "startup/hand_over_check.h"

namespace {

// What this process is, when the self-update's hand-over started it.
std::string handOverStep(const CommandLine& line) {
    if (line.unzip)
        return "; hand-over step 2 of 3: the copy moves the new launcher in";
    if (line.notOccupied || line.remove)
        return "; hand-over step 3 of 3: the new launcher removes the copy and goes on";
    return "";
}

} // namespace

RunLogPlace runLogPlace(const CommandLine& line, const InstallLayout& layout, bool admitted) {
    RunLogPlace place;
    place.handOver = admitted;
    place.file = admitted ? InstallLayout(handOverFolder(line, layout.launcherFolder())).logFile()
                          : layout.logFile();
    return place;
}

void beginRunLog(const std::optional<CommandLine>& line, const InstallLayout& layout) {
    holdRunLog();
    if (!line)
        return;
    const RunLogPlace place =
        runLogPlace(*line, layout, handOverAdmissible(*line, layout.launcherFolder()).ok());
    if (place.handOver)
        (void)openRunLog(place.file, LogOpening::Append);
}

void noteRunStart(int argc, char** argv, const std::optional<CommandLine>& line,
                  const InstallLayout& layout, const std::string& version,
                  const std::string& manifestUrl) {
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments +=
            std::string(arguments.empty() ? "" : " ") + escapeControls(argv[i] ? argv[i] : "");
    reportNote("main", "launcher " + version + " started in <" + layout.launcherFolder().string() +
                           ">, manifest <" + manifestUrl +
                           ">, arguments: " + (arguments.empty() ? "none" : arguments) +
                           (line ? handOverStep(*line) : ""));
}

void openNormalStartLog(const InstallLayout& layout, bool holdsLock) {
    (void)openRunLog(layout.logFile(), holdsLock ? LogOpening::Rotate : LogOpening::Append);
}
