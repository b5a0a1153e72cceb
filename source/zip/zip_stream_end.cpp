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

bool sameRecord(const Unpacked& unpacked, const zr::CentralEntry& entry) {
    return unpacked.offset == entry.localHeaderOffset && unpacked.name == entry.name &&
           unpacked.method == entry.method && unpacked.crc == entry.crc &&
           unpacked.compressedSize == entry.compressedSize &&
           unpacked.uncompressedSize == entry.uncompressedSize &&
           unpacked.utf8Name == ((entry.flags & s_utf8NameFlag) != 0) &&
           (entry.flags & s_encryptionFlags) == 0;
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

void ZipStreamExtractor::State::applyAttributes(const Unpacked& unpacked,
                                                const zr::CentralEntry& entry,
                                                std::optional<std::int64_t> localModified) {
    // The central record's time fields, else the local header's, else its DOS time.
    applyTime(unpacked.path, entry.modified ? entry.modified : localModified, entry.dosDate,
              entry.dosTime);
    if (const std::uint32_t mode = unixPermissions(entry)) {
        boost::system::error_code ec;
        boost::filesystem::permissions(unpacked.path, static_cast<boost::filesystem::perms>(mode),
                                       ec);
        if (ec)
            reportAttribute("permissions", unpacked.path);
    }
}

// An empty entry is made last, as a folder when `folder`, else as an empty file: the
// entries after it may have used its name as a folder already.
bool ZipStreamExtractor::State::settle(Unpacked& unpacked, const EntryFacts& facts, bool folder) {
    std::string why;
    if (folder) {
        if (!m_target.prepareFolder(facts.pathName, unpacked.path, why))
            return fail(ZipStreamFailure::UnsafeName, why);
        unpacked.folder = true;
        return true;
    }
    boost::system::error_code ec;
    if (boost::filesystem::symlink_status(unpacked.path, ec).type() !=
        boost::filesystem::file_not_found)
        return fail(ZipStreamFailure::UnsafeName,
                    "file " + entryText(unpacked.name) + " where a folder was unpacked");
    FileHandle file = openFile(unpacked.path, "wb");
    if (!file || std::fclose(file.release()) != 0)
        return fail(ZipStreamFailure::Write, "open <" + unpacked.path + ">");
    return true;
}

ZipStreamResult ZipStreamExtractor::State::finish() {
    if (!status.ok())
        return status;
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
    if (!placeEntries(end))
        return status;
    std::vector<zr::CentralEntry> entries;
    const std::size_t at =
        static_cast<std::size_t>(end.archiveStart + end.directoryOffset - m_keptFrom);
    if (!zr::readCentralDirectory(m_kept.data() + at, static_cast<std::size_t>(end.directorySize),
                                  end.entries, entries, why)) {
        fail(ZipStreamFailure::CentralDirectory, why);
        return status;
    }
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
    m_kept = std::vector<unsigned char>();
    return status;
}

// Whether the central directory starts where the entries end (or, with entries still to
// unpack from what was kept, after where they start), in an archive starting at 0 unless
// data came before its first entry.
bool ZipStreamExtractor::State::placeEntries(const zr::EndRecord& end) {
    const std::uint64_t directoryAt = end.archiveStart + end.directoryOffset;
    const bool placed = m_prefixed   ? directoryAt >= end.archiveStart
                        : m_deferred ? end.archiveStart == 0 && directoryAt >= m_keptFrom
                                     : end.archiveStart == 0 && directoryAt == m_keptFrom;
    if (!placed || directoryAt < m_keptFrom)
        return fail(ZipStreamFailure::CentralDirectory, "central directory position check");
    return true;
}

ZipStreamResult ZipStreamExtractor::State::finishRecords() {
    if (!status.ok())
        return status;
    if (m_phase != Phase::Signature || !m_record.empty()) {
        fail(m_phase == Phase::Kept ? ZipStreamFailure::Unsupported : ZipStreamFailure::Truncated,
             m_phase == Phase::Kept ? "records without central directory"
                                    : "end inside " + entryText(m_name));
        return status;
    }
    for (std::size_t i = 0; i < m_unpacked.size(); ++i) {
        if (m_unpacked[i].folder)
            continue;
        const EntryFacts& facts = m_facts[i];
        if (!facts.written && !settle(m_unpacked[i], facts, false))
            return status;
        applyTime(m_unpacked[i].path, facts.modified, facts.dosDate, facts.dosTime);
    }
    std::string root, why;
    if (!m_target.prepareFolder("", root, why))
        fail(ZipStreamFailure::Write, why);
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

bool ZipStreamExtractor::State::compare(const std::vector<zr::CentralEntry>& entries) {
    if (entries.size() != m_unpacked.size())
        return fail(ZipStreamFailure::CentralDirectory,
                    "entry count check (" + std::to_string(entries.size()) + " listed, " +
                        std::to_string(m_unpacked.size()) + " unpacked)");
    const auto byOffset = [](const Unpacked& u, std::uint64_t offset) { return u.offset < offset; };
    std::vector<const zr::CentralEntry*> listed(m_unpacked.size(), nullptr);
    for (const zr::CentralEntry& entry : entries) {
        const auto found = std::lower_bound(m_unpacked.begin(), m_unpacked.end(),
                                            entry.localHeaderOffset, byOffset);
        const std::size_t index = static_cast<std::size_t>(found - m_unpacked.begin());
        if (found == m_unpacked.end() || listed[index] || !sameRecord(*found, entry))
            return fail(ZipStreamFailure::CentralDirectory,
                        "central directory check of " + entryText(entry.name));
        listed[index] = &entry;
    }
    for (std::size_t i = 0; i < m_unpacked.size(); ++i) {
        Unpacked& unpacked = m_unpacked[i];
        const zr::CentralEntry& entry = *listed[i];
        if (unpacked.folder)
            continue;
        const bool folder = folderByAttributes(entry);
        if (folder && unpacked.uncompressedSize != 0)
            return fail(ZipStreamFailure::Malformed,
                        "folder " + entryText(unpacked.name) + " holding data");
        if (!m_facts[i].written && !settle(unpacked, m_facts[i], folder))
            return false;
        if (!unpacked.folder)
            applyAttributes(unpacked, entry, m_facts[i].modified);
    }
    return true;
}
