// Throwing away unfinished staging folders without delaying a start: each is renamed aside
// at once ("discard-N" in the temporary folder, one rename), and the folders set aside are
// removed on a worker thread of the process while the start goes on. What a process did not
// finish removing, the next one does. Nothing is thrown.
#pragma once

#include <boost/filesystem/path.hpp>

namespace install {

// Renames `folder` to a fresh "discard-N" in `tempDir`. When that rename fails the folder is
// removed here instead. True when `folder` is gone from its name.
[[nodiscard]] bool setAsideForDiscard(const boost::filesystem::path& folder,
                                      const boost::filesystem::path& tempDir);

// Starts removing every "discard-*" folder of `tempDir` on a worker thread, calling
// swapStep("discard-begun") there first. Main thread, once per process (the instance lock
// held); without a thread the folders stay for the next start.
void discardInBackground(const boost::filesystem::path& tempDir);

// Waits until the worker has removed what it found; at once when none runs. Any thread but
// the worker's. The process's end waits so too (a static destructor).
void waitForDiscards();

} // namespace install
