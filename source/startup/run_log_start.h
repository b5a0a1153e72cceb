// Which log a process of the launcher writes, and when it opens: main thread,
// start-up. The log is the launcher folder's "launcher.log" (log/run_log.h).
#pragma once

#include "layout/install_layout.h"
#include "startup/command_line.h"

#include <boost/filesystem/path.hpp>

struct RunLogPlace {
    boost::filesystem::path file;
    bool handOver = false; // a process of the self-update: appends
};

// The hand-over's processes (`admitted`: a ticket admits their hand-over options) append
// to the launcher folder's log, which for the unzip copy is its own folder's parent. Pure.
[[nodiscard]] RunLogPlace runLogPlace(const CommandLine& line, const InstallLayout& layout,
                                      bool admitted);

// Before parseCommandLine acts: from here on every line of the sink goes to the
// log. A process of the hand-over opens it at once for appending; a normal start
// holds its lines until openNormalStartLog.
void beginRunLog(const std::optional<CommandLine>& line, const InstallLayout& layout);

// The log's first line of the run: this launcher's version, its folder, the manifest it
// reads, the arguments as given, and which process of the self-update's hand-over this
// is when it is one (`line`, the arguments as readCommandLine read them). Main thread,
// after beginRunLog.
void noteRunStart(int argc, char** argv, const std::optional<CommandLine>& line,
                  const InstallLayout& layout, const std::string& version,
                  const std::string& manifestUrl);

// A normal start: with the folder's lock held, the previous log is kept as
// "launcher.log.1" and a new one begins; without it (another launcher at work)
// the lines are appended. Rotation keeps two logs before this one ("launcher.log.1",
// "launcher.log.2"). Does nothing once the log is open.
void openNormalStartLog(const InstallLayout& layout, bool holdsLock);
