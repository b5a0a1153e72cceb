#include "support/connect_proxy.h"

#include "support/eventually.h"
#include "support/test_settings.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace test_support {

ConnectProxy::ConnectProxy() : m_state("connect-proxy") {
    const std::string portFile = m_state / "port";
    ProcessOptions options;
    options.stdoutPath = "/dev/null";
    options.stderrPath = m_state / "stderr";
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"python3", sourceDir() + "/tests/support/connect_proxy.py",
                                 "--port-file", portFile, "--log", m_state / "requests.log"},
        options);
    const bool listening = eventually(
        [&] {
            std::ifstream in(portFile);
            return (in >> m_port && m_port > 0) || !m_process->running();
        },
        std::chrono::seconds(30));
    if (!listening || m_port <= 0) {
        throw std::runtime_error("connect proxy did not start listening");
    }
}

ConnectProxy::~ConnectProxy() {
    m_process->signal(SIGTERM);
    (void)m_process->waitForExit(std::chrono::seconds(5)); // else killed by its destructor
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ConnectProxy::requests() const {
    std::vector<std::string> lines;
    std::ifstream in(m_state / "requests.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace test_support
