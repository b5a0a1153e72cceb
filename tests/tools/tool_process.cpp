#include "tool_process.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <cerrno>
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

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty()) {
        throw std::runtime_error("runProcess: no program");
    }
    test_support::TempDir temp("tools-process");
    const std::string outputPath = temp / "output";
    const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("runProcess: cannot create " + outputPath);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        execChild(argv, options, fd);
    }
    close(fd);
    if (pid < 0) {
        throw std::runtime_error("runProcess: fork failed");
    }
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("runProcess: waitpid failed");
        }
    }
    ProcessResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.output = test_support::read_file(outputPath);
    return result;
}

std::string sourceDir() {
    const char* dir = std::getenv("LAUNCHER_SOURCE_DIR");
    return dir && *dir ? dir : TOOLS_TEST_SOURCE_DIR;
}

ProcessResult runPublish(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"python3", "-B", sourceDir() + "/tools/publish"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv);
}

} // namespace tools_test
