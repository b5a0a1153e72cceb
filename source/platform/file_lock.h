// An exclusive advisory lock on a file, held by an open descriptor or handle. The system
// drops it when the holder closes it or its process ends, however it ends; a started child
// process never inherits it. Callable from any thread; failures are returned, never thrown.
#pragma once

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>

enum class FileLockResult {
    Taken,  // this object holds the lock now
    Busy,   // another holder has it
    Failed, // the file could not be opened or locked for another reason, given in `reason`
};

class FileLock {
public:
    FileLock();
    ~FileLock(); // releases the lock when held
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path` (created when missing, never truncated) and tries once, without waiting,
    // to take its lock. A second call on an object that holds the lock returns Taken.
    [[nodiscard]] FileLockResult tryTake(const boost::filesystem::path& path, std::string& reason);
    bool held() const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};
