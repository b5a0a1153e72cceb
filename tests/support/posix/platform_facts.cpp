/*
 * Answers the platform questions for POSIX, several of them with constants. The two restricted
 * runs do their setup inside the forked child, so the test itself keeps its limits and rights; a
 * setup step that fails gives 124 in place of the body's result.
 */
#include "support/platform_facts.h"

#include "support/child_process.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

std::optional<int> runWithFileSizeLimit(std::uint64_t bytes, const std::string& stderrPath,
                                        const std::function<int()>& body) {
    return runInChild([&] {
        if (!stderrPath.empty()) {
            const int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0)
                return 124;
        }
        // The signal's default action would kill the child; when it is ignored, the write fails
        // with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 124;
        return body();
    });
}

std::optional<int> runWithoutRoot(const std::function<int()>& body) {
    return runInChild([&] {
        // The group goes first: once the user id is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 124;
        return body();
    });
}

bool hasUnixModes() {
    return true;
}

unsigned unixModeOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

unsigned currentUmask() {
    // umask can be read only by setting it, so the old value is put back at once; files made by
    // another thread in between would go unmasked.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

boost::filesystem::path testExecutable() {
    return boost::filesystem::read_symlink("/proc/self/exe");
}

std::string textModeBytes(const std::string& text) {
    return text;
}

int exitStatusOf(int code) {
    // For example, 256 becomes 0 and 300 becomes 44.
    return code & 0xff;
}

bool startedProcessesShareOutput() {
    return true;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
}

bool hasConsoleWindow() {
    return false;
}

std::optional<unsigned> ansiCodePage() {
    return std::nullopt;
}

} // namespace test_support
