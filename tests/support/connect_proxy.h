// Test helper: runs tests/support/connect_proxy.py (python3) as a child process, an HTTP
// CONNECT proxy on 127.0.0.1 that tunnels to loopback targets only and logs each request.
// It ends with this object, or with the test process. The constructor throws
// std::runtime_error when the proxy does not come up.
#pragma once

#include "support/host_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace test_support {

class ConnectProxy {
public:
    ConnectProxy();
    // Stops the proxy (SIGTERM, then SIGKILL with its group if it lingers).
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT", the form of https_proxy.
    std::string url() const;
    // One line per request so far, "METHOD TARGET STATUS", e.g. "CONNECT 127.0.0.1:8443 200".
    std::vector<std::string> requests() const;

private:
    TempDir m_state;
    std::unique_ptr<HostProcess> m_process;
    int m_port = 0;
};

} // namespace test_support
