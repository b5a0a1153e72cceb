// Launchers of a test build on a loopback manifest URL (BUILD_TEST_VENDOR_PORT): the URL's
// port (each loopback location's, for a list) replaced by LAUNCHER_TEST_VENDOR_PORT when that is
// set, so that tests running side by side each serve their launchers from a port of their own.
// Other builds never include this.
#pragma once

#include <cstdlib>
#include <string>

namespace build {

// One location: its port replaced when its host is 127.0.0.1 or 127.0.0.2 (where tests
// put a location that is down) and `port` is a port number.
inline std::string withPort(const std::string& url, const std::string& port) {
    const std::string loopback = "https://127.0.0.";
    const std::size_t at = loopback.size() + 2; // after "1:" or "2:"
    if (url.compare(0, loopback.size(), loopback) != 0 || url.size() <= at ||
        (url[at - 2] != '1' && url[at - 2] != '2') || url[at - 1] != ':')
        return url;
    const std::size_t path = url.find('/', at);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || path == std::string::npos)
        return url;
    return url.substr(0, at) + port + url.substr(path);
}

// The setting may list several locations, separated by commas: each is rewritten.
inline std::string withTestVendorPort(const std::string& urls) {
    const char* port = std::getenv("LAUNCHER_TEST_VENDOR_PORT");
    if (port == nullptr)
        return urls;
    std::string rewritten;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = urls.find(',', start);
        rewritten += withPort(urls.substr(start, comma - start), port);
        if (comma == std::string::npos)
            return rewritten;
        rewritten += ',';
        start = comma + 1;
    }
}

} // namespace build
