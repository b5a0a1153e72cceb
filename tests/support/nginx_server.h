// Test helper: nginx (Debian's nginx-light) serving a folder over HTTPS on 127.0.0.1 with the
// vendor server's test certificate: a real static server, with its own ETag, Range and
// If-Range. Besides the files themselves it serves "/_cut/PATH": a request without a Range
// header gets its first 200 KiB at full speed and the rest at one byte a second (a client's
// low-speed limit then cuts it); ranged requests go at full speed; and "/_limited/PATH", each
// response at 4 MiB/s (as CDNs limit each connection). Stops with this object or with the test
// process. The constructor throws std::runtime_error when nginx does not come up.
#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class NginxServer {
public:
    // `certDir` holds server.pem and server.key (a VendorServer's, beside its caFile()).
    // `http2`: HTTP/2 is offered too (ALPN), as most CDNs do.
    NginxServer(const std::string& root, const std::string& certDir, bool http2 = false);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // "https://127.0.0.1:PORT/" + path
    std::string url(const std::string& path) const;
    // One line per request so far: "URI STATUS BODY_BYTES_SENT RANGE CONNECTION PROTOCOL",
    // RANGE "-" when the request had none, CONNECTION nginx's serial number of the connection,
    // e.g. "/_cut/a.bin 206 50000 bytes=200000- 3 HTTP/1.1". nginx writes a line once
    // it has sent the request's last byte, which may be just after the client has it: waits
    // up to 10 s until at least `atLeast` lines stand.
    std::vector<std::string> requests(std::size_t atLeast = 0) const;

private:
    TempDir m_state;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
    bool m_http2 = false;

    [[nodiscard]] bool startOn(int port, const std::string& root, const std::string& certDir);
};

} // namespace test_support
