#include "tool_process.h"

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tools_test {
namespace {

[[noreturn]] void execChild(const std::vector<std::string>& argv, const ProcessOptions& options,
                            int outputFd) {
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        _exit(126);
    }
    for (const auto& [name, value] : options.setEnv) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    for (const std::string& name : options.unsetEnv) {
        unsetenv(name.c_str());
    }
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

int reap(int pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("ChildProcess: waitpid failed");
        }
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : m_temp(std::make_unique<test_support::TempDir>("tools-process")),
      m_outputPath(*m_temp / "output") {
    if (argv.empty()) {
        throw std::runtime_error("ChildProcess: no program");
    }
    const int fd = open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("ChildProcess: cannot create " + m_outputPath);
    }
    m_pid = fork();
    if (m_pid == 0) {
        execChild(argv, options, fd);
    }
    close(fd);
    if (m_pid < 0) {
        throw std::runtime_error("ChildProcess: fork failed");
    }
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int raw = 0;
        waitpid(m_pid, &raw, 0);
    }
}

ProcessResult ChildProcess::wait() {
    ProcessResult result;
    result.status = reap(m_pid);
    m_pid = -1;
    result.output = test_support::read_file(m_outputPath);
    return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    return ChildProcess(argv, options).wait();
}

ProcessResult runPublish(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"python3", "-B", test_support::sourceDir() + "/tools/publish"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv);
}

std::string installDemoSoftware(const std::string& folder) {
    boost::filesystem::create_directories(folder);
    const std::string path = folder + "/vantorium";
    boost::filesystem::copy_file(DEMO_SOFTWARE_PATH, path,
                                 boost::filesystem::copy_option::overwrite_if_exists);
    return path;
}

} // namespace tools_test
