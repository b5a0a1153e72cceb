/*
 * Runs a program through fork and exec and follows it with waitpid. An exit status can be
 * collected only once, so hasExited() stores it with a flag that waitForExit() and the destructor
 * rely on.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace launcher_test {

ChildProcess::ChildProcess(const std::string& executable, const std::string& argv0,
                           const std::vector<std::string>& arguments,
                           const std::string& workingDirectory, const std::string& stdoutPath,
                           const std::string& stderrPath) {
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> all{argv0};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of `all`, which must not change from here until execv.
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // O_CLOEXEC drops these descriptors at exec; the dup2 copies stay open.
    const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) {
        throw std::runtime_error("cannot open the output files of " + executable);
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // A failure here or in execv reaches the parent only as exit status 126 or 127, not as an
        // exception.
        if (::chdir(workingDirectory.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(126);
        }
        ::execv(executable.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    if (m_pid < 0) {
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    }
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !hasExited()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
}

bool ChildProcess::hasExited() {
    // WNOHANG returns 0 while the child runs. Once reaped, its pid may be reused, so it is not
    // queried again.
    if (!m_reaped && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_reaped = true;
    }
    return m_reaped;
}

int ChildProcess::waitForExit(double seconds) {
    if (!eventually([this] { return hasExited(); }, seconds)) {
        throw std::runtime_error("process " + std::to_string(m_pid) + " still runs");
    }
    // An exit with 3 gives 3; a SIGKILL gives -1.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

} // namespace launcher_test
