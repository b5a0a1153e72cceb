// The names of one archive's entries as they are unpacked: every name once, and no two
// that differ only in case (Windows, and macOS by default, would land them in one file).
// Case is folded for the Latin, Greek and Cyrillic letters of UTF-8 path text (bytes of
// other encodings for ASCII letters). One unpacking thread; never throws beyond allocation.
#pragma once

#include <map>
#include <set>
#include <string>

class ZipNameSet {
public:
    // Records entry `pathName` (path text, '/' or '\\' between parts; a folder entry when
    // `folder`). False with `why` when an entry of that name came before, or when it or one
    // of its folders is spelt with other case than an earlier entry's.
    [[nodiscard]] bool add(const std::string& pathName, bool folder, std::string& why);

private:
    [[nodiscard]] bool spell(const std::string& path, std::string& why);

    std::set<std::string> m_entries;              // folded names of entries seen
    std::map<std::string, std::string> m_spelled; // folded path -> its first spelling
};
