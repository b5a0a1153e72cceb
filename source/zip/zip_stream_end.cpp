// The end of a stream: the central directory checked against what was unpacked, then
// times and permissions applied from it; or the end of a stream of records.
#include "zip/zip_stream_state.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <ctime>

namespace zr = zip_records;
using namespace zip_stream_detail;

namespace {

constexpr unsigned s_hostUnix = 3;
constexpr std::uint32_t s_typeMask = 0170000;
constexpr std::uint32_t s_typeRegular = 0100000;
constexpr std::uint32_t s_typeFolder = 0040000;
constexpr std::uint32_t s_permissionMask = 0777;  // never setuid, setgid or sticky
constexpr std::uint32_t s_folderAttribute = 0x10; // MS-DOS folder attribute
constexpr std::uint16_t s_encryptionFlags =
    zr::EncryptedFlag | zr::StrongEncryptionFlag | zr::MaskedHeaderFlag;

std::time_t dosTime(std::uint16_t date, std::uint16_t time) {
    std::tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 63;
    local.tm_sec = (time & 31) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The Unix mode an entry made on Unix carries; 0 when absent.
std::uint32_t unixMode(const zr::CentralEntry& entry) {
    return (entry.madeBy >> 8) == s_hostUnix ? entry.externalAttributes >> 16 : 0;
}

// Permission bits of a regular file made on Unix, as Info-ZIP stores them; 0 when absent.
std::uint32_t unixPermissions(const zr::CentralEntry& entry) {
    const std::uint32_t mode = unixMode(entry);
    const std::uint32_t type = mode & s_typeMask;
    if (type != 0 && type != s_typeRegular)
        return 0;
    return mode & s_permissionMask;
}

// An entry without a trailing '/' that its attributes call a folder: by its Unix type when
// it has one, else by the MS-DOS attribute.
bool folderByAttributes(const zr::CentralEntry& entry) {
    const std::uint32_t type = unixMode(entry) & s_typeMask;
    if (type != 0)
        return type == s_typeFolder;
    return (entry.externalAttributes & s_folderAttribute) != 0;
}

void reportAttribute(const char* what, const std::string& path) {
    std::fprintf(stderr, "Error[ZipStreamExtractor]: %s <%s> failed.\n", what, path.c_str());
}

bool sameRecord(const EntryRecord& record, const std::string& name, const zr::CentralEntry& entry) {
    return record.offset == entry.localHeaderOffset && record.method == entry.method &&
           record.crc == entry.crc && record.compressedSize == entry.compressedSize &&
           record.uncompressedSize == entry.uncompressedSize &&
           ((record.marks & s_utf8Name) != 0) == ((entry.flags & s_utf8NameFlag) != 0) &&
           (entry.flags & s_encryptionFlags) == 0 && name == entry.name;
}

} // namespace

void ZipStreamExtractor::State::applyTime(const std::string& path,
                                          std::optional<std::int64_t> modified,
                                          std::uint16_t dosDate, std::uint16_t dosTime) {
    std::time_t time = 0;
    if (modified) {
        time = static_cast<std::time_t>(*modified);
    } else {
        // The entries of an archive mostly share a few times.
        const std::uint32_t key = (std::uint32_t(dosDate) << 16) | dosTime;
        if (!m_lastDosTime || m_lastDosTime->first != key)
            m_lastDosTime = std::make_pair(key, ::dosTime(dosDate, dosTime));
        time = m_lastDosTime->second;
    }
    boost::system::error_code ec;
    boost::filesystem::last_write_time(path, time, ec);
    if (ec)
        reportAttribute("last_write_time", path);
}

std::string ZipStreamExtractor::State::nameOf(std::size_t index) const {
    if (!(m_records[index].marks & s_otherName))
        return m_names.path(index);
    const auto found = std::lower_bound(m_otherNames.begin(), m_otherNames.end(), index,
                                        [](const std::pair<std::size_t, std::string>& other,
                                           std::size_t i) { return other.first < i; });
    return found->second;
}

std::string ZipStreamExtractor::State::pathOf(std::size_t index) const {
    return m_target.placeOf(m_names.path(index));
}

std::vector<ZipStreamEntry> ZipStreamExtractor::State::unpacked() const {
    std::vector<ZipStreamEntry> entries;
    entries.reserve(m_records.size());
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const EntryRecord& r = m_records[i];
        entries.push_back({nameOf(i), pathOf(i), r.offset, r.method, r.crc, r.compressedSize,
                           r.uncompressedSize, (r.marks & s_folder) != 0,
                           (r.marks & s_utf8Name) != 0});
    }
    return entries;
}

void ZipStreamExtractor::State::applyAttributes(std::size_t index, const zr::CentralEntry& entry) {
    const EntryRecord& record = m_records[index];
    const std::string path = pathOf(index);
    // The central record's time fields, else the local header's, else its DOS time.
    std::optional<std::int64_t> modified = entry.modified;
    if (!modified && (record.marks & s_hasModified))
        modified = record.modified;
    applyTime(path, modified, entry.dosDate, entry.dosTime);
    if (const std::uint32_t mode = unixPermissions(entry)) {
        boost::system::error_code ec;
        boost::filesystem::permissions(path, static_cast<boost::filesystem::perms>(mode), ec);
        if (ec)
            reportAttribute("permissions", path);
    }
}

// An empty entry is made last, as a folder when `folder`, else as an empty file: the
// entries after it may have used its name as a folder already.
bool ZipStreamExtractor::State::settle(std::size_t index, bool folder) {
    if (folder) {
        if (const ZipResult<std::string> made = m_target.prepareFolder(m_names.path(index)); !made)
            return fail(made.kind(), made.cause());
        m_records[index].marks |= s_folder;
        return true;
    }
    const std::string path = pathOf(index);
    boost::system::error_code ec;
    if (boost::filesystem::symlink_status(path, ec).type() != boost::filesystem::file_not_found)
        return fail(ZipStreamFailure::UnsafeName,
                    "file " + entryText(nameOf(index)) + " where a folder was unpacked");
    FileHandle file = openFile(path, "wb");
    if (!file || std::fclose(file.release()) != 0)
        return fail(ZipStreamFailure::Write, "open <" + path + ">");
    return true;
}

ZipStreamResult ZipStreamExtractor::State::finish() {
    if (!status.ok() || !drained())
        return status;
    if (m_phase != Phase::Kept) {
        fail(ZipStreamFailure::Truncated,
             m_inDirectory ? std::string("end of central directory record")
             : m_phase == Phase::Signature && m_record.empty()
                 ? std::string("central directory after the last entry")
                 : "archive end inside " + entryText(m_name));
        return status;
    }
    const ZipResult<zr::EndRecord> found =
        zr::findEndRecord(m_kept.data(), m_kept.size(), m_keptFrom);
    if (!found) {
        fail(ZipStreamFailure::Truncated, found.cause());
        return status;
    }
    const zr::EndRecord& end = found.value();
    if (!placeEntries(end))
        return status;
    if (m_deferred) {
        std::vector<zr::CentralEntry> entries;
        const std::size_t at =
            static_cast<std::size_t>(end.archiveStart + end.directoryOffset - m_keptFrom);
        if (const ZipOutcome read = zr::readCentralDirectory(
                m_kept.data() + at, static_cast<std::size_t>(end.directorySize), end.entries,
                entries);
            !read) {
            fail(ZipStreamFailure::CentralDirectory, read.cause());
            return status;
        }
        if (!replayKept(end, entries) || !compare(entries))
            return status;
    } else if (!endDirectory(end)) {
        return status;
    }
    if (const ZipResult<std::string> root = m_target.prepareFolder(""); !root) {
        fail(ZipStreamFailure::Write, root.cause()); // an archive without entries
        return status;
    }
    m_phase = Phase::Finished;
    m_kept = std::vector<unsigned char>();
    return status;
}

// The central directory that was checked as it arrived: where the end record says it is,
// as long as it says, and listing every entry.
bool ZipStreamExtractor::State::endDirectory(const zr::EndRecord& end) {
    if (end.directorySize != m_directoryBytes || end.entries != m_listed)
        return fail(ZipStreamFailure::CentralDirectory, "central directory size");
    if (m_listed != m_records.size())
        return fail(ZipStreamFailure::CentralDirectory,
                    "entry count check (" + std::to_string(m_listed) + " listed, " +
                        std::to_string(m_records.size()) + " unpacked)");
    return true;
}

// Whether the central directory starts where the entries end (or, with entries still to
// unpack from what was kept, after where they start), in an archive starting at 0 unless
// data came before its first entry.
bool ZipStreamExtractor::State::placeEntries(const zr::EndRecord& end) {
    const std::uint64_t directoryAt = end.archiveStart + end.directoryOffset;
    const bool placed = m_prefixed   ? directoryAt >= end.archiveStart
                        : m_deferred ? end.archiveStart == 0 && directoryAt >= m_keptFrom
                                     : end.archiveStart == 0 && directoryAt == m_directoryFrom;
    if (!placed || (m_deferred && directoryAt < m_keptFrom))
        return fail(ZipStreamFailure::CentralDirectory, "central directory position check");
    return true;
}

ZipStreamResult ZipStreamExtractor::State::finishRecords() {
    if (!status.ok() || !drained())
        return status;
    if (m_phase != Phase::Signature || !m_record.empty()) {
        fail(m_phase == Phase::Kept ? ZipStreamFailure::Unsupported : ZipStreamFailure::Truncated,
             m_phase == Phase::Kept ? "records without central directory"
                                    : "end inside " + entryText(m_name));
        return status;
    }
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const EntryRecord& record = m_records[i];
        if (record.marks & s_folder)
            continue;
        if (!(record.marks & s_written) && !settle(i, false))
            return status;
        applyTime(pathOf(i),
                  record.marks & s_hasModified ? std::optional(record.modified) : std::nullopt,
                  record.dosDate, record.dosTime);
    }
    if (const ZipResult<std::string> root = m_target.prepareFolder(""); !root)
        fail(ZipStreamFailure::Write, root.cause());
    m_phase = Phase::Finished;
    return status;
}

bool ZipStreamExtractor::State::replayKept(const zr::EndRecord& end,
                                           const std::vector<zr::CentralEntry>& entries) {
    for (const zr::CentralEntry& entry : entries)
        m_central[entry.localHeaderOffset] = &entry;
    std::vector<unsigned char> kept;
    kept.swap(m_kept);
    m_replaying = true;
    m_phase = Phase::Signature;
    m_record.clear();
    const std::uint64_t fed = offset;
    // Entry offsets count from the archive's start; with data before it, the first entry
    // may lie further on still (offsets adjusted to count from the file's start).
    std::uint64_t from = m_keptFrom;
    if (m_prefixed) {
        std::uint64_t first = end.directoryOffset;
        for (const zr::CentralEntry& entry : entries)
            first = std::min(first, entry.localHeaderOffset);
        from = end.archiveStart + first;
    }
    offset = from - end.archiveStart;
    const std::uint64_t directoryAt = end.archiveStart + end.directoryOffset;
    const bool replayed =
        feed(kept.data() + (from - m_keptFrom), static_cast<std::size_t>(directoryAt - from));
    offset = fed;
    if (!replayed)
        return false;
    if (m_phase != Phase::Signature || !m_record.empty())
        return fail(ZipStreamFailure::CentralDirectory, "central directory position check");
    return true;
}

// One header of the central directory against the entry unpacked at its offset; then the
// entry's times and permissions from it.
bool ZipStreamExtractor::State::listEntry(const zr::CentralEntry& entry) {
    const auto byOffset = [](const EntryRecord& r, std::uint64_t offset) {
        return r.offset < offset;
    };
    const auto found =
        std::lower_bound(m_records.begin(), m_records.end(), entry.localHeaderOffset, byOffset);
    const std::size_t index = static_cast<std::size_t>(found - m_records.begin());
    if (found == m_records.end() || (found->marks & s_listed) ||
        !sameRecord(*found, nameOf(index), entry))
        return fail(ZipStreamFailure::CentralDirectory,
                    "central directory check of " + entryText(entry.name));
    found->marks |= s_listed;
    if (found->marks & s_folder)
        return true;
    const bool folder = folderByAttributes(entry);
    if (folder && found->uncompressedSize != 0)
        return fail(ZipStreamFailure::Malformed,
                    "folder " + entryText(entry.name) + " holding data");
    if (!(found->marks & s_written) && !settle(index, folder))
        return false;
    if (!(m_records[index].marks & s_folder))
        applyAttributes(index, entry);
    return true;
}

bool ZipStreamExtractor::State::compare(const std::vector<zr::CentralEntry>& entries) {
    if (entries.size() != m_records.size())
        return fail(ZipStreamFailure::CentralDirectory,
                    "entry count check (" + std::to_string(entries.size()) + " listed, " +
                        std::to_string(m_records.size()) + " unpacked)");
    for (const zr::CentralEntry& entry : entries) {
        if (!listEntry(entry))
            return false;
    }
    return true;
}
