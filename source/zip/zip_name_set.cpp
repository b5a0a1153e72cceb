#include "zip/zip_name_set.h"

#include <vector>

namespace {

// The lower-case twin of an upper-case letter of the alphabets that Windows folds most
// often (Latin, Greek, Cyrillic); other code points stay.
char32_t lowerCase(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7) ||
        (c >= 0x391 && c <= 0x3a9 && c != 0x3a2) || (c >= 0x410 && c <= 0x42f))
        return c + 32;
    if (c >= 0x400 && c <= 0x40f)
        return c + 80;
    const bool evenUpper = (c >= 0x100 && c <= 0x137) || (c >= 0x14a && c <= 0x177);
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e);
    if ((evenUpper && c % 2 == 0) || (oddUpper && c % 2 == 1))
        return c + 1;
    return c;
}

// The length of the UTF-8 sequence at `at` and its code point; 0 when it is none (a byte
// of another encoding, taken as it is).
std::size_t decode(const std::string& text, std::size_t at, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xc2 && lead < 0xe0 ? 2
                               : lead >= 0xe0 && lead < 0xf0 ? 3
                                                             : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    c = length == 1 ? lead : lead & (length == 2 ? 0x1f : 0x0f);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (byte(at + i) & 0x3f);
    }
    return length;
}

void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

std::string folded(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = decode(text, at, c);
        if (length == 0) {
            out.push_back(text[at++]);
            continue;
        }
        encode(lowerCase(c), out);
        at += length;
    }
    return out;
}

// The parts of `name` with "." dropped and ".." applied (a name climbing out is the
// staging target's to refuse).
std::vector<std::string> parts(const std::string& name) {
    std::vector<std::string> out;
    std::string part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') {
            part.push_back(name[i]);
            continue;
        }
        if (part == "..") {
            if (!out.empty())
                out.pop_back();
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        part.clear();
    }
    return out;
}

} // namespace

bool ZipNameSet::spell(const std::string& path, std::string& why) {
    const auto [at, added] = m_spelled.emplace(folded(path), path);
    if (added || at->second == path)
        return true;
    why = "names <" + at->second + "> and <" + path + "> differing only in case";
    return false;
}

bool ZipNameSet::add(const std::string& pathName, bool folder, std::string& why) {
    const std::vector<std::string> names = parts(pathName);
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) {
        path += (i ? "/" : "") + names[i];
        if (!spell(path, why))
            return false;
    }
    if (!m_entries.insert(folded(path) + (folder ? "/" : "")).second) {
        why = "entry <" + pathName + "> named twice";
        return false;
    }
    return true;
}
