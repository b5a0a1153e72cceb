// Moving a checked launcher staging folder over the launcher's folder, synchronously on the
// calling thread (the hand-over copy runs it while the old launcher has ended).
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace install {

// Moves every file of launcherStageFolder(tempDir), which must hold its marker, over its
// old copy in `launcherDir`, each by one replacing rename (replaceFile), so that each file
// is at any moment the old copy or the new one, never missing or partial. Before the
// executable `executable` (relative, e.g. "launcher") is replaced, a copy of the old one is
// kept in keptLauncherFolder(tempDir). The executable moves first, so that an interrupted
// swap leaves a whole new executable, whose recover() moves the rest. Steps, each reported
// through swapStep: "kept-aside", "replaced" after each file, "stage-removed". False, with
// a line on standard error, when a step failed; what was moved stays moved.
[[nodiscard]] bool swapInLauncher(const boost::filesystem::path& launcherDir,
                                  const boost::filesystem::path& tempDir,
                                  const boost::filesystem::path& executable);

// Removes keptLauncherFolder(tempDir) once the new launcher runs. Never removes the running
// executable: when the kept folder holds it (the new launcher failed to start and the old
// one was run from there), nothing is removed and the result is false.
[[nodiscard]] bool removeKeptLauncher(const boost::filesystem::path& tempDir);

} // namespace install
