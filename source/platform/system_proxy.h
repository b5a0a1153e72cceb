// The user's own proxy settings where the system keeps them: on Windows, WinHTTP's
// current-user (Internet Explorer) configuration; elsewhere there are none and the
// environment's proxy variables are all there is. Any thread; never throws.
#pragma once

#include <string>

struct SystemProxySettings {
    // An explicit proxy server as the system states it: "host:port", or per scheme
    // "http=host:port;https=host:port"; empty when no proxy server is set (or enabled).
    std::string proxy;
    // The bypass list as the system states it ("<local>;*.example.com;10.*"); may be empty.
    std::string bypass;
};

// Empty fields when the system names no proxy or cannot be asked. Automatic
// configuration (a PAC script, WPAD) is not read.
[[nodiscard]] SystemProxySettings readSystemProxySettings();
