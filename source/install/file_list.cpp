/*
 * Parses a release's file list strictly, stopping at the first line that breaks the format.
 * parseFileList() checks the header and the rules between lines, while parseLine() checks one
 * entry's fields in order and names the wrong one. The offsets are compared with the zip size from
 * the first line, so that line has to be read before the entries.
 */
#include "install/file_list.h"

#include "zip/zip_entry_path.h"

#include <limits>
#include <set>

namespace {

constexpr const char* s_header = "zip-file-list 1 ";
constexpr std::uint64_t s_smallestRecord = 30; // a local header without name or data

// One blank-ended field of `line` from `at`; false when there is no blank.
bool field(const std::string& line, std::size_t& at, std::string& value) {
    const std::size_t blank = line.find(' ', at);
    if (blank == std::string::npos)
        return false;
    value = line.substr(at, blank - at);
    // Steps over a single blank; a doubled one yields an empty field, which the number, mode and
    // hash checks refuse.
    at = blank + 1;
    return true;
}

bool decimal(const std::string& text, std::uint64_t& value) {
    // The largest 64-bit value has 20 digits. A lone "0" is allowed, "07" is not.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value never wraps: after 1844674407370955161 a digit 5
        // just fits and a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// "0755" gives 7 * 64 + 5 * 8 + 5 = 493. The required leading 0 in four digits caps the mode at
// 0777.
bool octalMode(const std::string& text, unsigned& mode) {
    if (text.size() != 4 || text[0] != '0')
        return false;
    mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7')
            return false;
        mode = mode * 8 + static_cast<unsigned>(c - '0');
    }
    return true;
}

bool lowerHex64(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The entry of one line, or the name of the field that is wrong.
const char* parseLine(const std::string& line, FileListEntry& entry) {
    std::size_t at = 0;
    std::string text;
    if (!field(line, at, text) || !decimal(text, entry.offset))
        return "offset";
    if (!field(line, at, text) || !decimal(text, entry.length))
        return "length";
    if (!field(line, at, text) || !decimal(text, entry.size))
        return "size";
    if (!field(line, at, text) || !octalMode(text, entry.mode))
        return "mode";
    if (!field(line, at, entry.sha256) || !lowerHex64(entry.sha256))
        return "SHA-256";
    // The name is the rest of the line, so it may contain blanks.
    entry.name = line.substr(at);
    if (entry.name.empty() || entry.name.find('\r') != std::string::npos ||
        !isSafeEntryName(entry.name))
        return "name";
    // The record holds the name too: "a/b.txt" with 7 characters needs at least 37 bytes.
    if (entry.length < s_smallestRecord + entry.name.size())
        return "length";
    if (entry.folder() && entry.size != 0)
        return "size";
    return nullptr;
}

} // namespace

install::InstallResult<FileList> parseFileList(const std::string& text) {
    using Parsed = install::InstallResult<FileList>;
    const auto malformed = [](std::string where) {
        return Parsed::failure(install::InstallFault::FileList, std::move(where));
    };
    // Guarantees that the search for a line end in the loop finds one, so end is never npos there.
    if (text.empty() || text.back() != '\n')
        return malformed("line end after the last line");
    FileList parsed;
    std::set<std::string> names;
    std::uint64_t nextOffset = 0;
    std::size_t lineNumber = 1;
    for (std::size_t start = 0; start < text.size(); ++lineNumber) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (lineNumber == 1) {
            const std::string header(s_header);
            if (line.compare(0, header.size(), header) != 0 ||
                !decimal(line.substr(header.size()), parsed.zipSize))
                return malformed("line 1: zip-file-list 1 ZIPSIZE");
            continue;
        }
        FileListEntry entry;
        const char* wrong = parseLine(line, entry);
        // The length is compared first so that zipSize - length cannot wrap. In a zip of 1000
        // bytes, a record of 200 may start at 800 at the latest.
        if (!wrong && (entry.offset < nextOffset || entry.length > parsed.zipSize ||
                       entry.offset > parsed.zipSize - entry.length))
            wrong = "offset";
        if (!wrong && !names.insert(entry.name).second)
            wrong = "name given twice";
        if (wrong)
            return malformed("line " + std::to_string(lineNumber) + ": " + wrong);
        // The next record may start here or later: gaps are accepted, overlaps are not.
        nextOffset = entry.offset + entry.length;
        parsed.entries.push_back(std::move(entry));
    }
    return Parsed(std::move(parsed));
}
