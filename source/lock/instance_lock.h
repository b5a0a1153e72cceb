// One launcher at work per folder: an exclusive lock on a file (e.g. "launcher.lock" in
// the launcher's folder), held for the life of the object. The system drops it when the
// process ends however it ends, so no lock is ever left stale, and programs the holder
// starts do not inherit it. Take it on the main thread at start-up; keep it until the end.
#pragma once

#include "platform/file_lock.h"
#include "report/outcome.h"

#include <chrono>
#include <memory>

enum class LockRefusal {
    Busy,   // another process held it all the time given
    Failed, // the file could not be opened or locked
};

class InstanceLock;
using LockAttempt = Result<std::unique_ptr<InstanceLock>, LockRefusal>;

class InstanceLock {
public:
    // Tries to take the lock on `path` until `timeout` has passed, polling every 50 ms
    // (the first try at once, the last one after the timeout). Busy when another process
    // held it all that time; Failed at once when the file could not be opened or locked
    // (cause "lock <path> failed: reason", and that line as
    // "Error[InstanceLock]: lock <path> failed: reason." on standard error).
    [[nodiscard]] static LockAttempt tryFor(const boost::filesystem::path& path,
                                            std::chrono::milliseconds timeout);

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    InstanceLock() = default;
    FileLock m_file;
};
