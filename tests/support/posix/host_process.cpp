/*
 * Runs a host program as a plain child process, with host paths equal to the test's own. The stop
 * and ended files are passed on the command line, yet stopping goes by SIGTERM here and running()
 * asks the child directly.
 */
#include "support/host_process.h"

#include "support/child_process.h"

#include <csignal>

namespace test_support {

HostProcess::HostProcess(std::vector<std::string> argv, const std::string& stateDir)
    : m_stateDir(stateDir) {
    argv.insert(argv.end(),
                {"--stop-file", stateDir + "/stop", "--ended-file", stateDir + "/ended"});
    ProcessOptions options;
    options.stdoutPath = "/dev/null";
    options.stderrPath = stateDir + "/stderr";
    m_child = std::make_unique<ChildProcess>(argv, options);
}

HostProcess::~HostProcess() {
    stop();
}

bool HostProcess::running() {
    return m_child->running();
}

void HostProcess::stop() {
    if (m_stopped)
        return;
    // Set before the signal, so that the destructor's call after an explicit stop() does nothing.
    m_stopped = true;
    m_child->signal(SIGTERM);
    // Killed with its group by the ChildProcess destructor when it lingers.
    (void)m_child->waitForExit(std::chrono::seconds(5));
}

ProcessResult runHostProgram(const std::vector<std::string>& argv,
                             std::chrono::milliseconds limit) {
    return runProcess(argv, {}, limit);
}

std::string hostPath(const std::string& path) {
    return path;
}

std::string fromBuildPath(const std::string& path) {
    return path;
}

} // namespace test_support
