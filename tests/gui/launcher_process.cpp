#include "launcher_process.h"

#include "support/files.h"
#include "support/test_settings.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace gui_test {

void installLauncher(const std::string& folder, const std::string& program,
                     const std::string& caFile) {
    const fs::path target(folder);
    const fs::path resources = fs::path(test_support::binaryDir()) / "resources";
    fs::create_directories(target / "resources");
    fs::copy_file(program, target / fs::path(program).filename());
    for (const char* sub : {"fonts", "textures"})
        fs::copy(resources / sub, target / "resources" / sub, fs::copy_options::recursive);
    fs::copy_file(caFile, target / "curl-ca-bundle.crt");
}

ChildProcess::ChildProcess(const std::string& program, const std::string& folder,
                           const std::vector<std::string>& arguments,
                           const std::vector<std::string>& unset)
    : m_folder(folder) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = folder + "/stdout.txt";
    const std::string err = folder + "/stderr.txt";

    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        for (const std::string& name : unset)
            unsetenv(name.c_str());
        execv(argv[0], argv.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (running()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool ChildProcess::running() {
    if (m_status || m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == 0)
        return true;
    if (r == m_pid)
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else
        m_status = -1;
    return false;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    waitUntil([this] { return !running(); }, limit);
    if (running())
        return std::nullopt;
    return m_status;
}

std::string ChildProcess::output() const {
    std::string text;
    for (const char* name : {"/stdout.txt", "/stderr.txt"}) {
        try {
            text += test_support::read_file(m_folder + name);
        } catch (const std::exception&) {
        }
    }
    return text;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace gui_test
