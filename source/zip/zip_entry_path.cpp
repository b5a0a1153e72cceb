#include "zip/zip_entry_path.h"

#include "platform/zip_entry_name.h"

#include <cstdio>

namespace {

std::string escaped(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text.push_back(c);
            continue;
        }
        char code[5];
        std::snprintf(code, sizeof(code), "\\x%02x", byte);
        text += code;
    }
    return text;
}

} // namespace

ZipResult<std::string> entryPathName(const std::string& stored, std::uint16_t flags) {
    const bool utf8 = (flags & s_utf8NameFlag) != 0;
    std::optional<std::string> text = zipEntryPathText(stored, utf8);
    if (!text)
        return ZipResult<std::string>::failure(
            ZipStreamFailure::UnsafeName,
            "reading the name of entry <" + escaped(stored) + ">" +
                (utf8 ? " as UTF-8 (its flag is set)"
                      : " in the system's code page (no UTF-8 flag)"));
    return ZipResult<std::string>(std::move(*text));
}

bool isSafeEntryName(const std::string& name) {
    return normalizeInside(name, BaseItself::Allowed).has_value();
}

InsideResolver entryTargets(const boost::filesystem::path& destination) {
    return InsideResolver(destination, BaseItself::Allowed);
}
