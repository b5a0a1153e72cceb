#include "support/vendor_server.h"

#include "support/files.h"
#include "support/test_settings.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

std::string scriptPath() {
    return sourceDir() + "/tests/support/vendor_server.py";
}

std::string sharedCertDir() {
    return binaryDir() + "/tests/vendor-certs";
}

// posix_spawn file actions, released at scope end.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

bool exited(pid_t pid, int* status) {
    return waitpid(pid, status, WNOHANG) == pid;
}

} // namespace

VendorServer::VendorServer(const std::string& root, int port, const std::string& certDir)
    : m_state("vendor-server"), m_certDir(certDir.empty() ? sharedCertDir() : certDir) {
    boost::filesystem::create_directories(m_certDir);
    std::vector<std::string> args = {
        "python3",     scriptPath(),     "--root", root,
        "--certs",     m_certDir,        "--port", std::to_string(port),
        "--port-file", m_state / "port", "--log",  m_state / "requests.log"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    const std::string errors = m_state / "stderr";
    posix_spawn_file_actions_addopen(actions.get(), 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int rc = posix_spawnp(&m_pid, "python3", actions.get(), nullptr, argv.data(), environ);
    if (rc != 0) {
        m_pid = -1;
        throw std::runtime_error(std::string("cannot start python3: ") + std::strerror(rc));
    }
    try {
        waitUntilListening();
    } catch (...) {
        stop();
        throw;
    }
}

VendorServer::~VendorServer() {
    stop();
}

void VendorServer::waitUntilListening() {
    const std::string portFile = m_state / "port";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (exited(m_pid, &status)) {
            m_pid = -1;
            std::string detail;
            try {
                detail = read_file(m_state / "stderr");
            } catch (const std::exception&) {
            }
            throw std::runtime_error("vendor server exited before listening: " + detail);
        }
        std::ifstream in(portFile);
        if (in >> m_port && m_port > 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("vendor server did not start listening within 60 s");
}

void VendorServer::stop() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 250; ++i) {
        if (exited(m_pid, &status)) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

std::string VendorServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

std::vector<std::string> VendorServer::requests() const {
    std::vector<std::string> lines;
    std::ifstream in(m_state / "requests.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace test_support
