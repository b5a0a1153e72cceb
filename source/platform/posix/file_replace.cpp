/*
 * Renames one file over another and flushes files or folders to disk, turning errno into a
 * SystemOutcome. Both sync functions share syncPath and differ only in the open flags; O_DIRECTORY
 * makes syncFolder fail on anything but a folder.
 */
#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[nodiscard]] SystemOutcome systemError() {
    return SystemOutcome::failure(std::strerror(errno));
}

[[nodiscard]] SystemOutcome syncPath(const boost::filesystem::path& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return systemError();
    // The error text is taken before close, which may overwrite errno.
    const SystemOutcome synced = fsync(fd) == 0 ? SystemOutcome() : systemError();
    close(fd);
    return synced;
}

} // namespace

SystemOutcome replaceFile(const boost::filesystem::path& from, const boost::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return systemError();
}

SystemOutcome syncFile(const boost::filesystem::path& path) {
    return syncPath(path, O_RDONLY);
}

SystemOutcome syncFolder(const boost::filesystem::path& path) {
    return syncPath(path, O_RDONLY | O_DIRECTORY);
}
