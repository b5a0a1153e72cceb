// Test helper (Windows only): the current user's Internet Explorer proxy settings, where
// WinHTTP reads them (Internet Settings\Connections\DefaultConnectionSettings, which Wine
// reads alone) and WinINet keeps them too (ProxyEnable, ProxyServer, ProxyOverride).
// They hold for the whole account or Wine prefix while the object lives: a test that
// sets them runs apart from other downloads. Failures throw std::runtime_error.
#pragma once

#include <string>

namespace test_support {

class InternetProxySettings {
public:
    // `proxy` as "host:port" or "http=host:port;https=host:port", `bypass` as
    // "<local>;*.example.com"; `enabled` false keeps them but turns the proxy off.
    InternetProxySettings(bool enabled, const std::string& proxy, const std::string& bypass);
    // Removes the values again (no proxy for the user).
    ~InternetProxySettings();
    InternetProxySettings(const InternetProxySettings&) = delete;
    InternetProxySettings& operator=(const InternetProxySettings&) = delete;
};

} // namespace test_support
