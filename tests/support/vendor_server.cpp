#include "support/vendor_server.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

std::string scriptPath() {
    return sourceDir() + "/tests/support/vendor_server.py";
}

std::string sharedCertDir() {
    return binaryDir() + "/tests/vendor-certs";
}

} // namespace

VendorServer::VendorServer(const std::string& root, int port, const std::string& certDir)
    : m_state("vendor-server"), m_certDir(certDir.empty() ? sharedCertDir() : certDir) {
    boost::filesystem::create_directories(m_certDir);
    std::vector<std::string> args = {"python3",
                                     hostPath(scriptPath()),
                                     "--root",
                                     hostPath(root),
                                     "--certs",
                                     hostPath(m_certDir),
                                     "--port",
                                     std::to_string(port),
                                     "--port-file",
                                     hostPath(m_state / "port"),
                                     "--log",
                                     hostPath(m_state / "requests.log"),
                                     "--tls-log",
                                     hostPath(m_state / "tls.log"),
                                     "--silent-port-file",
                                     hostPath(m_state / "silent-port")};
    m_process = std::make_unique<HostProcess>(args, m_state.path());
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
    const bool listening = eventually(
        [&] {
            if (!m_process->running()) {
                std::string detail;
                try {
                    detail = read_file(m_state / "stderr");
                } catch (const std::exception&) {
                }
                throw std::runtime_error("vendor server exited before listening: " + detail);
            }
            std::ifstream in(portFile);
            return in >> m_port && m_port > 0;
        },
        std::chrono::seconds(60));
    if (!listening)
        throw std::runtime_error("vendor server did not start listening within 60 s");
    // Written before the main port file.
    std::ifstream silent(m_state / "silent-port");
    if (!(silent >> m_silentPort))
        throw std::runtime_error("vendor server gave no silent port");
}

void VendorServer::stop() {
    if (!m_process)
        return;
    m_process.reset();
}

std::string VendorServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

std::string VendorServer::silentUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_silentPort) + "/" + path;
}

std::vector<std::string> VendorServer::requests() const {
    return read_lines(m_state / "requests.log");
}

std::vector<std::string> VendorServer::tlsHandshakes() const {
    return read_lines(m_state / "tls.log");
}

} // namespace test_support
