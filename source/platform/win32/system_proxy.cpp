#include "platform/system_proxy.h"

#include "platform/win32/wide.h"

#include <windows.h>
#include <winhttp.h>

namespace {

// Takes a string that WinHTTP allocated, and frees it.
std::string takeText(LPWSTR text) {
    if (text == nullptr)
        return std::string();
    std::string utf8 = toUtf8(text);
    GlobalFree(text);
    return utf8;
}

} // namespace

SystemProxySettings readSystemProxySettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    // Automatic detection and a configuration script are left alone (not supported).
    takeText(config.lpszAutoConfigUrl);
    SystemProxySettings settings;
    settings.proxy = takeText(config.lpszProxy);
    settings.bypass = takeText(config.lpszProxyBypass);
    return settings;
}
