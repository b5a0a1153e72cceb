// The hand-over copy's wait for the old launcher's file, which a virus scanner may
// still hold after that launcher ended: the window says so after a moment, and past
// a minute the copy gives up with the launcher stage's error, the old launcher left
// in place.
#pragma once

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <functional>

inline constexpr std::chrono::seconds kCopyWaitShownAfter{2};
inline constexpr std::chrono::seconds kCopyWaitLimit{60};

enum class CopyWait {
    Released, // released, gone, or not to be probed (after a line)
    TimedOut, // still in use after `limit`
};

// Polls `path` every 100 ms until it is released; calls `shown` once after `shownAfter`.
[[nodiscard]] CopyWait
waitForOldLauncher(const boost::filesystem::path& path, const std::function<void()>& shown,
                   std::chrono::milliseconds shownAfter = kCopyWaitShownAfter,
                   std::chrono::milliseconds limit = kCopyWaitLimit);

// Starts a worker thread that waits for `oldLauncher` (after kCopyWaitShownAfter with
// the launcher download's progress popup at 100%), then does `work` and quits; past
// kCopyWaitLimit it shows the launcher download's error instead and leaves `work` undone.
void startCopyWork(const boost::filesystem::path& oldLauncher, std::function<void()> work);

// True once startCopyWork has run: the main thread then runs the window until the
// worker quits (or the error popup is closed).
[[nodiscard]] bool copyWorkRunning();
