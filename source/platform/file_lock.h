// An exclusive advisory lock on a file, held by an open descriptor or handle. The system
// drops it when the holder closes it or its process ends, however it ends; a started child
// process never inherits it. Callable from any thread; failures are returned, never thrown.
#pragma once

#include "platform/system_outcome.h"

#include <boost/filesystem/path.hpp>

#include <memory>

class FileLock {
public:
    FileLock();
    ~FileLock(); // releases the lock when held
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path` (created when missing, never truncated) and tries once, without waiting,
    // to take its lock. Success with held() when this object holds the lock now (a second
    // call on a holder too); success without held() when another holder has it; a failure
    // when the file could not be opened or locked for another reason.
    [[nodiscard]] SystemOutcome tryTake(const boost::filesystem::path& path);
    bool held() const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};
