/*
 * Opens files as FileHandle streams and answers questions about open ones. The two guarded openers
 * work on a descriptor first and wrap it in a stream only once it is accepted, so the file
 * examined is the file used. An empty FileHandle reports failure. File times are nanoseconds since
 * the Unix epoch, the unit shared by openFileFacts, fileTimeNow and fileTimePerSecond.
 */
#include "platform/file_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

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
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return FileHandle();
    }
    std::FILE* file = fdopen(fd, "ab");
    // Once fdopen succeeds the stream owns the descriptor; only on failure is it still ours to
    // close.
    if (file == nullptr)
        close(fd);
    return FileHandle(file);
}

FileHandle openFileNoFollow(const boost::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FileHandle();
    FileHandle file(fdopen(fd, "rb"));
    if (!file)
        close(fd);
    return file;
}

void adviseWholeRead(std::FILE* file) {
    (void)posix_fadvise(fileno(file), 0, 0, POSIX_FADV_WILLNEED);
}

bool seekFile(std::FILE* file, std::uint64_t offset) {
    // Checked before the cast, since a larger offset would turn negative.
    return offset <= std::uint64_t(INT64_MAX) &&
           fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool openFileFacts(std::FILE* file, const boost::filesystem::path&, OpenFileFacts& facts) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0)
        return false;
    facts.regular = S_ISREG(status.st_mode);
    facts.size = static_cast<std::uint64_t>(status.st_size);
    facts.mode = static_cast<unsigned>(status.st_mode) & 07777u;
    facts.identity = static_cast<std::uint64_t>(status.st_ino);
    // 2 s and 5 ns become 2000000005.
    facts.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

std::int64_t fileTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t fileTimePerSecond() {
    return 1000000000;
}

std::string pathUtf8(const boost::filesystem::path& path) {
    return path.string();
}
