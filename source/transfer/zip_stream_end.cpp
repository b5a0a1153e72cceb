// The end of a stream: the central directory checked against what was unpacked, then
// times and permissions applied from it; or the end of a stream of records.
#include "transfer/zip_stream_state.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <ctime>

namespace zr = zip_records;
using namespace zip_stream_detail;

namespace {

constexpr unsigned s_hostUnix = 3;
constexpr std::uint32_t s_typeMask = 0170000;
constexpr std::uint32_t s_typeRegular = 0100000;
constexpr std::uint32_t s_permissionMask = 0777; // never setuid, setgid or sticky
constexpr std::uint32_t s_folderAttribute = 16;  // MS-DOS folder attribute alone

// Unpacks the MS-DOS date and time: seven bits of years since 1980, four of month, five of day;
// five of hour, six of minute, five of two-second steps. Date 0x5A21 gives 45, 1 and 1, so 1
// January 2025, and time 0x6000 gives 12:00. tm_year counts from 1900, hence the 80. A zero date
// is not rejected: mktime normalises month -1 and day 0 to 30 November 1979.
std::time_t entryTime(std::uint16_t date, std::uint16_t time) {
    std::tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 63;
    local.tm_sec = (time & 31) * 2;
    // The fields are local time without a daylight saving mark, so -1 lets mktime decide it for
    // that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Permission bits of a regular file made on Unix, as Info-ZIP stores them; 0 when absent.
std::uint32_t unixPermissions(const zr::CentralEntry& entry) {
    // The high byte of madeBy names the host system; only for Unix are the upper 16 attribute bits
    // read as a mode.
    if ((entry.madeBy >> 8) != s_hostUnix)
        return 0;
    const std::uint32_t mode = entry.externalAttributes >> 16;
    const std::uint32_t type = mode & s_typeMask;
    // A mode without type bits is accepted, while links, folders and devices give 0. So 0100755
    // yields 0755, and 0120777, a symbolic link, yields 0.
    if (type != 0 && type != s_typeRegular)
        return 0;
    return mode & s_permissionMask;
}

void reportAttribute(const char* what, const std::string& path) {
    std::fprintf(stderr, "Error[ZipStreamExtractor]: %s <%s> failed.\n", what, path.c_str());
}

// A time that cannot be set is only reported on stderr; the stream's status stays as it was.
// Permissions are treated the same way.
void applyTime(const std::string& path, std::uint16_t dosDate, std::uint16_t dosTime) {
    boost::system::error_code ec;
    boost::filesystem::last_write_time(path, entryTime(dosDate, dosTime), ec);
    if (ec)
        reportAttribute("last_write_time", path);
}

void applyAttributes(const Unpacked& unpacked, const zr::CentralEntry& entry) {
    boost::system::error_code ec;
    applyTime(unpacked.path, entry.dosDate, entry.dosTime);
    // A mode of 0 means nothing usable was stored, so the file keeps the permissions it was
    // created with.
    if (const std::uint32_t mode = unixPermissions(entry)) {
        boost::filesystem::permissions(unpacked.path, static_cast<boost::filesystem::perms>(mode),
                                       ec);
        if (ec)
            reportAttribute("permissions", unpacked.path);
    }
}

} // namespace

// Each step relies on the one before: the end record locates the directory, its entries give a
// replay the missing sizes, and the comparison needs every entry unpacked.
ZipStreamResult ZipStreamExtractor::State::finish() {
    if (!status.ok())
        return status;
    // Only in phase Kept are there bytes after the last entry to search. Signature with an empty
    // m_record means the bytes stopped exactly between two entries; any other phase means they
    // stopped inside one.
    if (m_phase != Phase::Kept) {
        fail(ZipStreamFailure::Truncated,
             m_phase == Phase::Signature && m_record.empty()
                 ? std::string("central directory after the last entry")
                 : "archive end inside " + entryText(m_name));
        return status;
    }
    zr::EndRecord end;
    std::string why;
    if (!zr::findEndRecord(m_kept.data(), m_kept.size(), m_keptFrom, end, why)) {
        fail(ZipStreamFailure::Truncated, why);
        return status;
    }
    const std::uint64_t keptEnd = m_keptFrom + end.recordPosition;
    // The directory must lie within the kept bytes and end where the end record starts. With
    // m_keptFrom 1000, recordPosition 200 and directoryOffset 1000, its size must be 200. The
    // first two tests keep the unsigned subtractions here and below from wrapping. Without
    // deferred entries the directory must also be the first thing kept, so no gap goes unnoticed.
    if (end.directoryOffset < m_keptFrom || end.directoryOffset > keptEnd ||
        keptEnd - end.directoryOffset != end.directorySize ||
        (!m_deferred && end.directoryOffset != m_keptFrom)) {
        fail(ZipStreamFailure::CentralDirectory, "central directory position check");
        return status;
    }
    std::vector<zr::CentralEntry> entries;
    const std::size_t at = static_cast<std::size_t>(end.directoryOffset - m_keptFrom);
    if (!zr::readCentralDirectory(m_kept.data() + at, static_cast<std::size_t>(end.directorySize),
                                  end.entries, entries, why)) {
        fail(ZipStreamFailure::CentralDirectory, why);
        return status;
    }
    // Must come before compare(), since the replay adds the deferred entries to m_unpacked.
    if (m_deferred && !replayKept(end, entries))
        return status;
    if (!compare(entries))
        return status;
    std::string root;
    if (!m_target.prepareFolder("", root, why)) { // an archive without entries
        fail(ZipStreamFailure::Write, why);
        return status;
    }
    m_phase = Phase::Finished;
    // Assigning a new vector releases the memory, which clear() would hold on to.
    m_kept = std::vector<unsigned char>();
    return status;
}

ZipStreamResult ZipStreamExtractor::State::finishRecords() {
    if (!status.ok())
        return status;
    // Success needs a stop exactly between records: no started signature, header, data or
    // descriptor.
    if (m_phase != Phase::Signature || !m_record.empty()) {
        fail(m_phase == Phase::Kept ? ZipStreamFailure::Unsupported : ZipStreamFailure::Truncated,
             m_phase == Phase::Kept ? "records without central directory"
                                    : "end inside " + entryText(m_name));
        return status;
    }
    // m_localTimes runs parallel to m_unpacked, so it must hold a pair for every entry, folders
    // included, or the times shift to other files.
    for (std::size_t i = 0; i < m_unpacked.size(); ++i) {
        if (!m_unpacked[i].folder)
            applyTime(m_unpacked[i].path, m_localTimes[i].first, m_localTimes[i].second);
    }
    std::string root, why;
    if (!m_target.prepareFolder("", root, why))
        fail(ZipStreamFailure::Write, why);
    m_phase = Phase::Finished;
    return status;
}

bool ZipStreamExtractor::State::replayKept(const zr::EndRecord& end,
                                           const std::vector<zr::CentralEntry>& entries) {
    // The map points into the caller's vector, which must stay alive and unchanged during the
    // replay. If an offset is listed twice the last one wins here, and compare() then refuses the
    // directory.
    for (const zr::CentralEntry& entry : entries)
        m_central[entry.localHeaderOffset] = &entry;
    std::vector<unsigned char> kept;
    // Moves the bytes into a local, so feed() can use m_kept without disturbing the buffer it is
    // reading.
    kept.swap(m_kept);
    m_replaying = true;
    m_phase = Phase::Signature;
    m_record.clear();
    const std::uint64_t fed = offset;
    // Replayed entries must record their true archive positions, because compare() looks them up
    // by local header offset. The count of bytes fed is put back afterwards.
    offset = m_keptFrom;
    const std::size_t entriesLength = static_cast<std::size_t>(end.directoryOffset - m_keptFrom);
    const bool replayed = feed(kept.data(), entriesLength);
    offset = fed;
    if (!replayed)
        return false;
    // The entries must end exactly where the directory begins; a record still open here would run
    // into it.
    if (m_phase != Phase::Signature || !m_record.empty())
        return fail(ZipStreamFailure::CentralDirectory, "central directory position check");
    return true;
}

// Checks everything in a first pass and touches files only in a second, so a bad directory changes
// no times or permissions.
bool ZipStreamExtractor::State::compare(const std::vector<zr::CentralEntry>& entries) {
    if (entries.size() != m_unpacked.size())
        return fail(ZipStreamFailure::CentralDirectory,
                    "entry count check (" + std::to_string(entries.size()) + " listed, " +
                        std::to_string(m_unpacked.size()) + " unpacked)");
    // Equal counts alone would let a directory list A twice and omit B; marking each match makes
    // the second A fail.
    std::vector<bool> seen(m_unpacked.size(), false);
    for (const zr::CentralEntry& entry : entries) {
        // The binary search needs m_unpacked sorted by offset, which archive order provides.
        const auto found = std::lower_bound(
            m_unpacked.begin(), m_unpacked.end(), entry.localHeaderOffset,
            [](const Unpacked& u, std::uint64_t offset) { return u.offset < offset; });
        const std::size_t index = static_cast<std::size_t>(found - m_unpacked.begin());
        if (found == m_unpacked.end() || found->offset != entry.localHeaderOffset || seen[index] ||
            found->name != entry.name || found->method != entry.method || found->crc != entry.crc ||
            found->compressedSize != entry.compressedSize ||
            found->uncompressedSize != entry.uncompressedSize ||
            found->utf8Name != ((entry.flags & s_utf8NameFlag) != 0))
            return fail(ZipStreamFailure::CentralDirectory,
                        "central directory check of " + entryText(entry.name));
        seen[index] = true;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const zr::CentralEntry& entry = entries[i];
        // Dereferenced without a test because the first pass found every offset.
        const Unpacked& unpacked = *std::lower_bound(
            m_unpacked.begin(), m_unpacked.end(), entry.localHeaderOffset,
            [](const Unpacked& u, std::uint64_t offset) { return u.offset < offset; });
        if (unpacked.folder)
            continue;
        // Compares the whole value, not one bit: 16 alone matches, 48 does not.
        if (entry.externalAttributes == s_folderAttribute) {
            // Not unpacked by ExtractZip either: the same files whichever way it came.
            boost::system::error_code ec;
            boost::filesystem::remove(unpacked.path, ec);
            continue;
        }
        applyAttributes(unpacked, entry);
    }
    return true;
}
