/*
 * Puts proxy settings for the current user into the registry for the lifetime of one object, in
 * two forms: three separate values under one key and one packed binary value under its subkey. The
 * constructor writes both forms from the same arguments, so they agree. The destructor deletes the
 * values by name; it does not put back what stood there before.
 */
#include "support/internet_settings.h"

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace test_support {

namespace {

const wchar_t* const s_settingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* const s_connectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// DefaultConnectionSettings: version 0x46, a change counter, the flags (1 direct,
// 2 proxy server), then the proxy server, the bypass list and the configuration
// script's URL, each as a length and its ASCII bytes; Windows pads the rest with zeros.
std::vector<std::uint8_t> connectionSettings(bool enabled, const std::string& proxy,
                                             const std::string& bypass) {
    std::vector<std::uint8_t> blob;
    // Appends the lowest byte first, so 0x46 becomes 46 00 00 00 whatever the byte order of the
    // machine.
    const auto dword = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            blob.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    const auto text = [&](const std::string& value) {
        dword(static_cast<std::uint32_t>(value.size()));
        blob.insert(blob.end(), value.begin(), value.end());
    };
    dword(0x46);
    dword(1);
    // The flags are 3 when enabled and 1 otherwise: the direct bit stays set in both cases.
    dword(enabled ? 1 | 2 : 1);
    text(proxy);
    text(bypass);
    text("");
    // Adds 32 bytes whatever came before, so the blob is 56 bytes plus the lengths of proxy and
    // bypass.
    blob.resize(blob.size() + 32, 0);
    return blob;
}

// Widens char by char, which is right for ASCII only.
std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Creates the key when it is missing. The caller owns the handle and must close it.
HKEY openKey(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open the Internet Settings registry key");
    return key;
}

// Closes `key` before it throws, because the callers hold it as a bare handle; after an exception
// it must not be used again.
void setValue(HKEY key, const wchar_t* name, DWORD type, const void* data, std::size_t size) {
    if (RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data),
                       static_cast<DWORD>(size)) != ERROR_SUCCESS) {
        RegCloseKey(key);
        throw std::runtime_error("cannot set an Internet Settings registry value");
    }
}

void setText(HKEY key, const wchar_t* name, const std::string& value) {
    const std::wstring text = wide(value);
    // The size is in bytes and counts the terminating null: "a:80" gives (4 + 1) * 2 = 10.
    setValue(key, name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

} // namespace

InternetProxySettings::InternetProxySettings(bool enabled, const std::string& proxy,
                                             const std::string& bypass) {
    HKEY settings = openKey(s_settingsKey);
    const DWORD enable = enabled ? 1 : 0;
    setValue(settings, L"ProxyEnable", REG_DWORD, &enable, sizeof(enable));
    setText(settings, L"ProxyServer", proxy);
    setText(settings, L"ProxyOverride", bypass);
    RegCloseKey(settings);
    HKEY connections = openKey(s_connectionsKey);
    const std::vector<std::uint8_t> blob = connectionSettings(enabled, proxy, bypass);
    setValue(connections, L"DefaultConnectionSettings", REG_BINARY, blob.data(), blob.size());
    RegCloseKey(connections);
}

// Opens the keys without creating them, and ignores failures, since a destructor must not throw.
InternetProxySettings::~InternetProxySettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, s_settingsKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"})
            RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
    if (RegOpenKeyExW(HKEY_CURRENT_USER, s_connectionsKey, 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, L"DefaultConnectionSettings");
        RegCloseKey(key);
    }
}

} // namespace test_support
