/*
 * Starts the proxy script and learns its port from a file the script writes into m_state. The
 * constructor returns only once that port is known, so url() has a real one; requests() rereads
 * the log at each call.
 */
#include "support/connect_proxy.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace test_support {

ConnectProxy::ConnectProxy() : m_state("connect-proxy") {
    const std::string portFile = m_state / "port";
    m_process = std::make_unique<HostProcess>(
        std::vector<std::string>{
            "python3", hostPath(sourceDir() + "/tests/support/connect_proxy.py"), "--port-file",
            hostPath(portFile), "--log", hostPath(m_state / "requests.log")},
        m_state.path());
    const bool listening = eventually(
        [&] {
            std::ifstream in(portFile);
            // Also stops when the process has ended, so a failed start does not use up the 30
            // seconds; hence the check of m_port below.
            return (in >> m_port && m_port > 0) || !m_process->running();
        },
        std::chrono::seconds(30));
    if (!listening || m_port <= 0) {
        throw std::runtime_error("connect proxy did not start listening");
    }
}

ConnectProxy::~ConnectProxy() {
    // Ends the process before m_state, whose folder holds its log, is destroyed.
    m_process.reset();
}

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ConnectProxy::requests() const {
    return read_lines(m_state / "requests.log");
}

} // namespace test_support
