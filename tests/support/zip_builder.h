// Test helper: builds zip archives with minizip's zip API, and damages entries of an
// archive afterwards. Failures throw std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// Local date and time stored in an entry (MS-DOS resolution: even seconds, 1980-2107).
struct ZipTime {
    int year = 2020;
    int month = 1; // 1-12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct ZipEntryOptions {
    bool deflate = true; // false: stored
    ZipTime time;
    std::uint32_t externalAttributes = 0; // e.g. 16: MS-DOS folder attribute
    bool madeByUnix = false;              // "version made by" host 3 (Unix) instead of MS-DOS
    bool utf8Name = false;                // general-purpose flag bit 11: the name is UTF-8
};

class ZipBuilder {
public:
    // A file entry named `name` holding `content`.
    ZipBuilder& file(const std::string& name, const std::string& content,
                     const ZipEntryOptions& options = {});
    // A file entry made on Unix with permission bits `mode` (e.g. 0755) as Info-ZIP stores
    // them: regular-file type and mode in the high 16 bits of the external attributes.
    ZipBuilder& unixFile(const std::string& name, const std::string& content, unsigned mode);
    // A folder entry; "/" is appended to `name` when missing. Give externalAttributes = 16
    // for an entry that carries the MS-DOS folder attribute alone.
    ZipBuilder& folder(const std::string& name, const ZipEntryOptions& options = {});

    // Writes the archive to `zipPath`, replacing any file there.
    void write(const std::string& zipPath) const;

    // Overwrites `bytes` at `offset` from the start of the stored (compressed) data of entry
    // `name` of the archive at `zipPath`. The default 0xFF bytes make deflated data invalid
    // (an inflate error) and stored data fail its CRC check. A negative offset reaches into
    // the entry's local header, which starts 30 + name length bytes before the data.
    static void damage(const std::string& zipPath, const std::string& name, std::int64_t offset = 0,
                       const std::string& bytes = std::string(16, '\xff'));

private:
    struct Entry {
        std::string name;
        std::string content;
        ZipEntryOptions options;
    };
    std::vector<Entry> m_entries;
};

} // namespace test_support
