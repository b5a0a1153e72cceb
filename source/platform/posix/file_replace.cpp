#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[nodiscard]] bool syncPath(const boost::filesystem::path& path, int flags, std::string& reason) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const bool synced = fsync(fd) == 0;
    if (!synced)
        reason = std::strerror(errno);
    close(fd);
    return synced;
}

} // namespace

bool replaceFile(const boost::filesystem::path& from, const boost::filesystem::path& to,
                 std::string& reason) {
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    reason = std::strerror(errno);
    return false;
}

bool syncFile(const boost::filesystem::path& path, std::string& reason) {
    return syncPath(path, O_RDONLY, reason);
}

bool syncFolder(const boost::filesystem::path& path, std::string& reason) {
    return syncPath(path, O_RDONLY | O_DIRECTORY, reason);
}
