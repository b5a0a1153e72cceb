// The digests of an installed line's files as its last hashing found them, keyed by size,
// modification time and file identity, kept in a small file beside the downloads. The file
// is only a shortcut: one that is missing, stale or damaged costs a re-hash, never a wrong
// digest of a file whose size, time or identity moved. Any thread; one caller per file at
// a time.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace install {

struct HashRecord {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // OpenFileFacts::modified
    std::uint64_t identity = 0; // OpenFileFacts::identity
    std::string sha256;         // 64 lower-case hex digits
};

using HashRecords = std::map<std::string, HashRecord>; // by entry name

// The records of the file at `path`; none when it is missing or not wholly as
// writeHashCache writes it (its closing checksum guards against a torn or altered file).
HashRecords readHashCache(const boost::filesystem::path& path);

// Replaces the file at `path` with `records` in one step (a sibling file renamed over it).
// False when it could not be written; the old file is then left or removed.
[[nodiscard]] bool writeHashCache(const boost::filesystem::path& path, const HashRecords& records);

} // namespace install
