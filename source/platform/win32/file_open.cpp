/*
 * Opens files through the wide C run-time call and gives paths as UTF-8 text, so neither depends
 * on the ANSI code page.
 */
#include "platform/file_open.h"

#include <windows.h>

#include <string>

FileHandle openFile(const boost::filesystem::path& path, const char* mode) {
    // Modes are ASCII; widened character by character.
    const std::string narrow(mode);
    const std::wstring wideMode(narrow.begin(), narrow.end());
    return FileHandle(_wfopen(path.wstring().c_str(), wideMode.c_str()));
}

std::string pathUtf8(const boost::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    if (wide.empty())
        return std::string();
    // This call only measures. As the length is passed explicitly, the size counts no terminator,
    // and the second call fills the string exactly.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size,
                            nullptr, nullptr);
    return text;
}
