/*
 * Tells whether another process runs a given executable by walking the numeric entries of /proc
 * and comparing each process's image with the wanted file. Files are compared by device and inode,
 * so a different path or a hard link to the same file still matches.
 */
#include "platform/running_program.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

namespace {

// Owns one open directory stream.
class DirStream {
public:
    explicit DirStream(const char* path) : m_dir(opendir(path)) {}
    ~DirStream() {
        if (m_dir)
            closedir(m_dir);
    }
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

bool allDigits(const char* name) {
    // An empty name has no digits and must not pass as a process number.
    if (!*name)
        return false;
    for (; *name; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

} // namespace

bool programRunning(const boost::filesystem::path& executable) {
    struct stat wanted {};
    if (stat(executable.c_str(), &wanted) != 0)
        return false;
    DirStream proc("/proc");
    if (!proc.get())
        return false;
    const std::string self = std::to_string(getpid());
    // /proc/PID/exe leads to the process's image; stat() follows it (other users' are refused).
    while (const dirent* entry = readdir(proc.get())) {
        // /proc also holds entries such as "meminfo"; the calling process is left out of its own
        // search.
        if (!allDigits(entry->d_name) || self == entry->d_name)
            continue;
        struct stat image {};
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        // An entry whose stat fails, for instance because the process has just ended, is passed
        // over and the search goes on.
        if (stat(link.c_str(), &image) == 0 && image.st_dev == wanted.st_dev &&
            image.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}
