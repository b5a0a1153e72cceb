#include "platform/zip_entry_name.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <algorithm>

namespace {

// `bytes` in `codePage` as UTF-16; nothing when a byte sequence is not valid there.
std::optional<std::wstring> decoded(const std::string& bytes, UINT codePage) {
    const int length = static_cast<int>(bytes.size());
    const int size =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(),
                            size) != size)
        return std::nullopt;
    return wide;
}

} // namespace

std::optional<std::string> zipEntryPathText(const std::string& stored, bool utf8Flag) {
    // ASCII reads the same in UTF-8 and in every ANSI code page.
    if (std::all_of(stored.begin(), stored.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return stored;
    const std::optional<std::wstring> wide = decoded(stored, utf8Flag ? CP_UTF8 : CP_ACP);
    if (!wide)
        return std::nullopt;
    return utf8Flag ? stored : toUtf8(*wide);
}
