#include "platform/win32/wide.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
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

// CreateDirectoryW's limit without the prefix, the lowest of the file calls.
constexpr std::size_t s_longPath = MAX_PATH - 12;
const std::wstring s_prefix = L"\\\\?\\";
const std::wstring s_uncPrefix = L"\\\\?\\UNC\\";

bool startsWith(const std::wstring& text, const std::wstring& start) {
    return text.compare(0, start.size(), start) == 0;
}

// GetFullPathNameW: absolute (from the current folder), "/" as "\\", "." and ".." applied; it
// takes and gives paths past MAX_PATH.
std::wstring fullPath(const std::wstring& path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return std::wstring();
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    full.resize(size < full.size() ? size : 0);
    return full;
}

std::wstring withoutPrefix(const std::wstring& path) {
    if (startsWith(path, s_uncPrefix))
        return L"\\\\" + path.substr(s_uncPrefix.size());
    if (startsWith(path, s_prefix))
        return path.substr(s_prefix.size());
    return path;
}

} // namespace

std::wstring win32Path(const boost::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    if (startsWith(wide, s_prefix) || (wide.size() < s_longPath && path.is_absolute()))
        return wide;
    const std::wstring full = fullPath(wide);
    if (full.empty() || full.size() < s_longPath)
        return wide;
    if (startsWith(full, L"\\\\"))
        return s_uncPrefix + full.substr(2);
    return s_prefix + full;
}

std::wstring startablePath(const boost::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    if (wide.size() < s_longPath)
        return wide;
    const std::wstring longForm = win32Path(path);
    DWORD size = GetShortPathNameW(longForm.c_str(), nullptr, 0);
    if (size == 0)
        return wide;
    std::wstring shortForm(size, L'\0');
    size = GetShortPathNameW(longForm.c_str(), &shortForm[0], size);
    shortForm.resize(size < shortForm.size() ? size : 0);
    const std::wstring plain = withoutPrefix(shortForm);
    return !plain.empty() && plain.size() < s_longPath ? plain : wide;
}

namespace {

// Boost paths hold UTF-16 on Windows and convert narrow strings with their imbued facet,
// by default the ANSI code page. Every narrow path in this program is UTF-8, converted by
// the two functions above: Boost's own UTF-8 facet writes each half of a surrogate pair
// on its own (CESU-8), which no other library reads as the name it was. Boost converts a
// whole string in one call, so a call converts what it is given at once.
class Utf8Facet : public std::codecvt<wchar_t, char, std::mbstate_t> {
protected:
    result do_in(std::mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext,
                 wchar_t* to, wchar_t* toEnd, wchar_t*& toNext) const override {
        const std::wstring wide = toWide(std::string(from, fromEnd));
        fromNext = from;
        toNext = to;
        if (wide.size() > static_cast<std::size_t>(toEnd - to))
            return partial;
        toNext = std::copy(wide.begin(), wide.end(), to);
        fromNext = fromEnd;
        return ok;
    }
    result do_out(std::mbstate_t&, const wchar_t* from, const wchar_t* fromEnd,
                  const wchar_t*& fromNext, char* to, char* toEnd, char*& toNext) const override {
        const std::string utf8 = toUtf8(std::wstring(from, fromEnd));
        fromNext = from;
        toNext = to;
        if (utf8.size() > static_cast<std::size_t>(toEnd - to))
            return partial;
        toNext = std::copy(utf8.begin(), utf8.end(), to);
        fromNext = fromEnd;
        return ok;
    }
    result do_unshift(std::mbstate_t&, char* to, char*, char*& toNext) const override {
        toNext = to;
        return noconv;
    }
    int do_encoding() const noexcept override { return 0; }
    bool do_always_noconv() const noexcept override { return false; }
    int do_length(std::mbstate_t&, const char* from, const char* fromEnd,
                  std::size_t max) const override {
        return static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(fromEnd - from), max));
    }
    int do_max_length() const noexcept override { return 4; }
};

struct Utf8Paths {
    Utf8Paths() { boost::filesystem::path::imbue(std::locale(std::locale(), new Utf8Facet)); }
};
const Utf8Paths s_utf8_paths;

} // namespace
