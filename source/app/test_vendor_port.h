// Launchers of a test build on a loopback manifest URL (BUILD_TEST_VENDOR_PORT): the URL's
// port replaced by LAUNCHER_TEST_VENDOR_PORT when that is set, so that tests running side
// by side each serve their launchers from a port of their own. Other builds never
// include this.
#pragma once

#include <cstdlib>
#include <string>

namespace build {

inline std::string withTestVendorPort(const std::string& url) {
    const std::string loopback = "https://127.0.0.1:";
    const char* port = std::getenv("LAUNCHER_TEST_VENDOR_PORT");
    if (port == nullptr || url.compare(0, loopback.size(), loopback) != 0)
        return url;
    const std::string digits = port;
    const std::size_t path = url.find('/', loopback.size());
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos || path == std::string::npos)
        return url;
    return loopback + digits + url.substr(path);
}

} // namespace build
