// Replacing the launcher: the three processes of the hand-over, each with its
// own entry point. Any failure prints one line through the report sink and the
// process goes on with its part; nothing here throws.
//
//   1. The old launcher (a worker thread, after the launcher zip is downloaded and
//      staged in ".temp/stage-launcher"): handOverToCopy applies the launcher's delete
//      list (never to the running program or what the hand-over uses), copies the running program
//      (and its shipped libraries) into "unziper" and starts that copy with --notoccupied=<this
//      program>
//      --unzip=<zip>. The caller then quits.
//   2. The copy (main thread, start-up): continueHandOver waits until the old
//      program is released, takes the launcher folder's lock, moves the launcher
//      that step 1 staged (or stages the zip itself, when an older launcher handed
//      over) over the launcher folder (the copy's parent folder) file by file, and
//      starts the launcher there with --notoccupied=<the copy> --remove=<the copy's
//      folder> (and --updatefailed=<version> when the swap failed, so that the
//      launcher that stands shows the launcher stage's error instead of fetching that
//      version again); start-up then ends.
//   3. The new launcher (main thread, start-up): continueHandOver waits until the
//      copy is released and deletes its folder; start-up goes on.
// Each process passes a one-time ticket beside these options (install/hand_over_ticket.h);
// a process acts on them only when the ticket admits them (startup/hand_over_check.h).
// In one process the wait comes before the deletion and the deletion before the
// unpacking, whatever the order of the options.
#pragma once

#include "layout/install_layout.h"
#include "startup/command_line.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class InstanceLock;

// The option by which the copy says that the launcher of this version could not be
// moved in.
inline constexpr const char* kUpdateFailedOption = "updatefailed";

// The routine named in the lines of steps 2 and 3.
inline constexpr const char* kHandOverRoutine = "parseCommandLine";

// Step 1. `exePath` is argv[0] as received: the running file is named through the
// platform instead, made absolute from `exePath` when the platform cannot.
void handOverToCopy(const InstallLayout& layout, const std::vector<std::string>& deleteFiles,
                    const std::string& exePath, const boost::filesystem::path& zip);

// How long a process of the hand-over waits for the launcher folder's lock, once the
// process before it has ended.
inline constexpr std::chrono::seconds kHandOverLockWait{60};

// The lock of `layout`'s folder, waited for up to kHandOverLockWait; nothing (after a
// line) when another process kept it all that time.
[[nodiscard]] std::unique_ptr<InstanceLock> takeHandOverLock(const InstallLayout& layout);

// `arguments` and a ticket issued in `layout`'s downloads that admits their hand-over
// options; without a ticket when none could be issued (the next process starts normally).
[[nodiscard]] std::vector<std::string> withTicket(const InstallLayout& layout,
                                                  std::vector<std::string> arguments);

// Steps 2 and 3, as the (admitted) command line names them. False ends start-up (step 2).
[[nodiscard]] bool continueHandOver(const CommandLine& line);

// Polls every 100 ms while `path` is held by a running process; any other refusal
// would never end, so it is reported and the wait given up. A missing path returns.
void waitUntilReleased(const boost::filesystem::path& path);

// `path` made absolute against the current directory, or unchanged when it cannot be read.
boost::filesystem::path absoluteOrSame(const boost::filesystem::path& path);

// The running program's absolute path from the platform, else `exePath` made absolute.
boost::filesystem::path ownExecutablePath(const std::string& exePath);

// Each template filled with (first, second) in the manner of "%1% %2%"; a template
// may use either or both placeholders. One argument per template.
std::vector<std::string> formatArguments(const std::vector<const char*>& templates,
                                         const std::string& first, const std::string& second);
