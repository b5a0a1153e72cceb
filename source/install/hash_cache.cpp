/*
 * Stores digest records as text and reads them back all or nothing. The text is a header, one line
 * per record and a closing line with the SHA-256 of everything before it. The writer builds it in
 * memory and renames a finished sibling over the old file. The reader checks header and checksum
 * before it parses a record, and a mismatch gives an empty map.
 */
#include "install/hash_cache.h"

#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "platform/file_open.h"
#include "platform/file_replace.h"

#include <boost/filesystem/operations.hpp>

#include <sstream>

namespace fs = boost::filesystem;

namespace install {

namespace {

const std::string s_header = "installed-hashes 2\n";
const std::string s_end = "end ";

std::string checksum(const std::string& text) {
    return integrity::toHex(integrity::sha256(text));
}

bool readAll(const fs::path& path, std::string& text) {
    FileHandle file = openFile(path, "rb");
    if (!file)
        return false;
    char buffer[64 * 1024];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, count);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    return !std::ferror(file.get());
}

// The round trip through the bytes accepts only the exact spelling toHex produces.
bool isDigest(const std::string& text) {
    integrity::Sha256Digest digest;
    return integrity::fromHex(text, digest) && integrity::toHex(digest) == text;
}

// One "SIZE MODIFIED IDENTITY SHA256 NAME" line.
bool parseRecord(const std::string& line, std::string& name, HashRecord& record) {
    std::istringstream fields(line);
    if (!(fields >> record.size >> record.modified >> record.identity >> record.sha256) ||
        fields.get() != ' ')
        return false;
    // The rest of the line is the name, so "a b.txt" keeps its space.
    std::getline(fields, name);
    return !name.empty() && isDigest(record.sha256);
}

} // namespace

HashRecords readHashCache(const fs::path& path) {
    std::string text;
    if (!readAll(path, text) || text.compare(0, s_header.size(), s_header) != 0)
        return {};
    // The last match is the closing line even when a name contains "end ", since hex digits
    // cannot.
    const std::size_t end = text.rfind(s_end);
    if (end == std::string::npos || (end > 0 && text[end - 1] != '\n') ||
        text.compare(end + s_end.size(), std::string::npos, checksum(text.substr(0, end)) + "\n") !=
            0)
        return {};
    HashRecords records;
    std::istringstream lines(text.substr(s_header.size(), end - s_header.size()));
    std::string line;
    while (std::getline(lines, line)) {
        std::string name;
        HashRecord record;
        if (!parseRecord(line, name, record) || !records.emplace(name, record).second)
            return {};
    }
    return records;
}

bool writeHashCache(const fs::path& path, const HashRecords& records) {
    std::string text = s_header;
    for (const auto& [name, record] : records) {
        // A line break would split the record, and readHashCache would then drop the whole file.
        if (name.find('\n') != std::string::npos)
            continue;
        text += std::to_string(record.size) + ' ' + std::to_string(record.modified) + ' ' +
                std::to_string(record.identity) + ' ' + record.sha256 + ' ' + name + '\n';
    }
    // The checksum is taken before the append, so it covers the header and records but not "end ".
    text += s_end + checksum(text) + '\n';
    const fs::path written = path.string() + ".new";
    FileHandle file = openFile(written, "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Closing can still fail on buffered data; it stands first so that it runs after a short write
    // too.
    ok = std::fclose(file.release()) == 0 && ok;
    ok = ok && replaceFile(written, path).ok();
    if (!ok) {
        boost::system::error_code ec;
        fs::remove(written, ec);
    }
    return ok;
}

} // namespace install
