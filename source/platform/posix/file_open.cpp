#include "platform/file_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileHandle openFile(const boost::filesystem::path& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode));
}

FileHandle openOwnFileForAppend(const boost::filesystem::path& path) {
    // O_NOFOLLOW: a link put in the file's place is refused (ELOOP), not written through.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return FileHandle();
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;
        return FileHandle();
    }
    std::FILE* file = fdopen(fd, "ab");
    if (file == nullptr)
        close(fd);
    return FileHandle(file);
}

std::string pathUtf8(const boost::filesystem::path& path) {
    return path.string();
}
