#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct FileLock::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0)
            close(fd); // closing the last descriptor of the open file drops the flock
    }
};

FileLock::FileLock() = default;
FileLock::~FileLock() = default;

bool FileLock::held() const {
    return m_handle != nullptr;
}

SystemOutcome FileLock::tryTake(const boost::filesystem::path& path) {
    if (m_handle)
        return {};
    auto handle = std::make_unique<Handle>();
    // O_CLOEXEC: a program started from here must not inherit the lock. O_NOFOLLOW: a link
    // in the lock's place (dangling or not) is refused, never followed to make its target.
    handle->fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (handle->fd < 0)
        return SystemOutcome::failure(errno == ELOOP ? "a symbolic link, not a regular file"
                                                     : std::strerror(errno));
    struct stat status {};
    if (fstat(handle->fd, &status) != 0 || !S_ISREG(status.st_mode))
        return SystemOutcome::failure("not a regular file");
    int result = 0;
    do {
        result = flock(handle->fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return errno == EWOULDBLOCK ? SystemOutcome()
                                    : SystemOutcome::failure(std::strerror(errno));
    m_handle = std::move(handle);
    return {};
}
