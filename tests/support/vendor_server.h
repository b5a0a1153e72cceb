// Test helper: runs tests/support/vendor_server.py (python3) as a child process serving a
// folder over HTTPS on 127.0.0.1. Fault paths such as "_status/404/x", "_redirect/3/x",
// "_to_http/x", "_nolength/x", "_drop/BYTES/TIMES/x", "_slow/BPS/x", "_trickle/x",
// "_stall/BYTES/x", "_stall_once/BYTES/x", "_endless/x", "_norange/x", "_noetag/x",
// "_range_shift/N/x", "_range_416/x", "_first_range/x" and "_corrupt_range/x" are described in the
// script. Files carry an ETag and Last-Modified; Range and If-Range are honoured. Files are read
// per request, so a test may add or change them while it runs. Plain HTTP is answered on the same
// port too. The constructor throws std::runtime_error when the server does not come up.
#pragma once

#include "support/host_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace test_support {

class VendorServer {
public:
    // Serves the files below `root` on `port` (0: an ephemeral port). The test CA and server
    // certificate live in `certDir`; empty means one folder shared by the build's tests
    // (tests/vendor-certs in the build folder), made on first use.
    explicit VendorServer(const std::string& root, int port = 0, const std::string& certDir = "");
    // Stops the server (SIGTERM, then SIGKILL if it lingers) and waits for it.
    ~VendorServer();
    VendorServer(const VendorServer&) = delete;
    VendorServer& operator=(const VendorServer&) = delete;

    int port() const { return m_port; }
    // "https://127.0.0.1:PORT/" + path
    std::string url(const std::string& path) const;
    // An address on a second port that accepts TCP connections and never answers (a TLS
    // hello goes unanswered); nothing reaches the request log from there.
    std::string silentUrl(const std::string& path) const;
    // The CA certificate that signed the server's certificate (trust it as curl-ca-bundle.crt).
    std::string caFile() const { return m_certDir + "/ca.pem"; }
    // One line per request so far, "METHOD PATH STATUS", e.g. "GET /a.zip 200"; a request with a
    // Range header adds " range=VALUE body=BYTES" (the body bytes to be sent), e.g.
    // "GET /a.zip 206 range=bytes=100- body=900". A request is logged before its response is sent.
    std::vector<std::string> requests() const;
    // One line per TLS handshake so far: "tls reused=0", or "tls reused=1" when the client
    // resumed an earlier session. Written once the handshake is done, before any request.
    std::vector<std::string> tlsHandshakes() const;

private:
    TempDir m_state;
    std::string m_certDir;
    std::unique_ptr<HostProcess> m_process;
    int m_port = 0;
    int m_silentPort = 0;

    void waitUntilListening();
    void stop();
};

} // namespace test_support
