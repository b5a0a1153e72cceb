#include "platform/win32/wide.h"

#include <boost/filesystem/detail/utf8_codecvt_facet.hpp>
#include <boost/filesystem/path.hpp>

#include <locale>

#include <windows.h>

std::wstring toWide(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string toUtf8(const std::wstring& wide) {
    if (wide.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

namespace {

// Boost paths hold UTF-16 on Windows and convert narrow strings with their imbued facet,
// by default the ANSI code page. Every narrow path in this program is UTF-8.
struct Utf8Paths {
    Utf8Paths() {
        boost::filesystem::path::imbue(
            std::locale(std::locale(), new boost::filesystem::detail::utf8_codecvt_facet));
    }
};
const Utf8Paths s_utf8_paths;

} // namespace
