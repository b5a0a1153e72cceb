#include "zip/zip_records.h"

namespace zip_records {

namespace {

constexpr std::uint16_t s_zip64ExtraId = 0x0001;
constexpr std::uint16_t s_countMarker = 0xffff;

// The data of the extra field `id` among `extra`, or null; `length` receives its size.
const unsigned char* findExtra(const unsigned char* extra, std::size_t size, std::uint16_t id,
                               std::size_t& length) {
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint16_t fieldId = readLe16(extra + at);
        const std::size_t fieldSize = readLe16(extra + at + 2);
        if (at + 4 + fieldSize > size)
            return nullptr;
        if (fieldId == id) {
            length = fieldSize;
            return extra + at + 4;
        }
        at += 4 + fieldSize;
    }
    return nullptr;
}

// Reads the next 8-byte value of a Zip64 extra field into `value` when `marked`.
bool takeZip64(const unsigned char* field, std::size_t length, std::size_t& at, bool marked,
               std::uint64_t& value) {
    if (!marked)
        return true;
    if (at + 8 > length)
        return false;
    value = readLe64(field + at);
    at += 8;
    return true;
}

bool hasSignature(const unsigned char* first8, std::uint32_t expectedCrc) {
    return readLe32(first8) == DataDescriptorSignature && readLe32(first8 + 4) == expectedCrc;
}

constexpr std::uint16_t s_timestampExtraId = 0x5455;
constexpr std::uint16_t s_ntfsExtraId = 0x000a;
constexpr std::uint16_t s_oldUnixExtraId = 0x5855; // Info-ZIP's older Unix field
constexpr std::uint16_t s_ntfsTimesTag = 0x0001;
constexpr std::int64_t s_fileTimeTicks = 10000000;     // 100 ns per second
constexpr std::int64_t s_fileTimeToUnix = 11644473600; // seconds from 1601 to 1970

std::optional<std::int64_t> ntfsTime(const unsigned char* field, std::size_t length) {
    std::size_t at = 4; // reserved
    while (at + 4 <= length) {
        const std::uint16_t tag = readLe16(field + at);
        const std::size_t size = readLe16(field + at + 2);
        if (at + 4 + size > length)
            return std::nullopt;
        if (tag == s_ntfsTimesTag && size >= 8) {
            const std::uint64_t ticks = readLe64(field + at + 4);
            return static_cast<std::int64_t>(ticks / s_fileTimeTicks) - s_fileTimeToUnix;
        }
        at += 4 + size;
    }
    return std::nullopt;
}

// Where the Zip64 end record lies when the locator ends at `locatorEnd`: right before the
// locator, or (an extensible data sector between) where the locator says, when the archive
// starts at the first byte. Nothing when neither holds one.
std::optional<std::size_t> zip64EndAt(const unsigned char* bytes, std::size_t locatorAt,
                                      std::uint64_t bytesOffset) {
    if (locatorAt >= s_zip64EndSize) {
        const std::size_t at = locatorAt - s_zip64EndSize;
        if (readLe32(bytes + at) == Zip64EndSignature && readLe64(bytes + at + 4) == 44)
            return at;
    }
    const std::uint64_t declared = readLe64(bytes + locatorAt + 8);
    if (declared < bytesOffset || declared - bytesOffset + s_zip64EndSize > locatorAt)
        return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(declared - bytesOffset);
    if (readLe32(bytes + at) != Zip64EndSignature)
        return std::nullopt;
    return at;
}

ZipOutcome malformed(std::string cause) {
    return ZipOutcome::failure(ZipStreamFailure::Malformed, std::move(cause));
}

ZipOutcome readZip64End(const unsigned char* bytes, std::size_t endAt, std::uint64_t bytesOffset,
                        EndRecord& end) {
    const std::size_t locatorAt = endAt - s_zip64LocatorSize;
    const std::optional<std::size_t> at = zip64EndAt(bytes, locatorAt, bytesOffset);
    if (!at)
        return malformed("Zip64 end of central directory record");
    if (readLe32(bytes + locatorAt + 4) != 0 || readLe32(bytes + *at + 16) != 0 ||
        readLe32(bytes + *at + 20) != 0 || readLe32(bytes + locatorAt + 16) > 1)
        return malformed("single-disk archive");
    if (readLe64(bytes + *at + 24) != readLe64(bytes + *at + 32))
        return malformed("entry count of the Zip64 end of central directory record");
    end.entries = readLe64(bytes + *at + 32);
    end.directorySize = readLe64(bytes + *at + 40);
    end.directoryOffset = readLe64(bytes + *at + 48);
    end.recordPosition = *at;
    return {};
}

bool hasLocator(const unsigned char* bytes, std::size_t endAt) {
    return endAt >= s_zip64LocatorSize &&
           readLe32(bytes + endAt - s_zip64LocatorSize) == Zip64LocatorSignature;
}

// The last end record signature whose comment fits before the bytes end, with at most
// s_maxTrailing bytes after it.
std::optional<std::size_t> endRecordAt(const unsigned char* bytes, std::size_t size) {
    if (size < s_endSize)
        return std::nullopt;
    std::size_t at = size - s_endSize;
    for (;;) {
        if (readLe32(bytes + at) == EndSignature) {
            const std::size_t recordEnd = at + s_endSize + readLe16(bytes + at + 20);
            if (recordEnd <= size && size - recordEnd <= s_maxTrailing)
                return at;
        }
        if (at == 0 || size - at >= s_endSize + 0xffff + s_maxTrailing)
            return std::nullopt;
        --at;
    }
}

// Where the archive starts, from where its central directory ends and what it declares.
ZipOutcome placeArchive(const unsigned char* bytes, std::size_t endAt, std::uint64_t bytesOffset,
                        EndRecord& end) {
    const std::uint64_t directoryEnd = bytesOffset + end.recordPosition;
    if (end.directorySize > directoryEnd || end.directoryOffset > directoryEnd - end.directorySize)
        return malformed("central directory position check");
    end.archiveStart = directoryEnd - end.directorySize - end.directoryOffset;
    if (end.recordPosition != endAt &&
        readLe64(bytes + endAt - s_zip64LocatorSize + 8) + end.archiveStart != directoryEnd)
        return malformed("Zip64 end of central directory locator");
    return {};
}

} // namespace

std::uint16_t readLe16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t readLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(readLe16(p)) |
           (static_cast<std::uint32_t>(readLe16(p + 2)) << 16);
}

std::uint64_t readLe64(const unsigned char* p) {
    return static_cast<std::uint64_t>(readLe32(p)) |
           (static_cast<std::uint64_t>(readLe32(p + 4)) << 32);
}

LocalHeader readLocalHeader(const unsigned char* p) {
    LocalHeader header;
    header.flags = readLe16(p + 6);
    header.method = readLe16(p + 8);
    header.dosTime = readLe16(p + 10);
    header.dosDate = readLe16(p + 12);
    header.crc = readLe32(p + 14);
    header.compressedSize = readLe32(p + 18);
    header.uncompressedSize = readLe32(p + 22);
    header.nameLength = readLe16(p + 26);
    header.extraLength = readLe16(p + 28);
    return header;
}

bool applyLocalZip64(const unsigned char* extra, std::size_t size, LocalHeader& header) {
    std::size_t length = 0;
    const unsigned char* field = findExtra(extra, size, s_zip64ExtraId, length);
    const bool uncompressedMarked = header.uncompressedSize == s_sizeMarker;
    const bool compressedMarked = header.compressedSize == s_sizeMarker;
    if (!field)
        return !uncompressedMarked && !compressedMarked;
    header.zip64 = true;
    // The local form holds both sizes whenever either is marked.
    const bool both = length >= 16;
    std::size_t at = 0;
    return takeZip64(field, length, at, uncompressedMarked || both, header.uncompressedSize) &&
           takeZip64(field, length, at, compressedMarked || both, header.compressedSize);
}

std::size_t descriptorLength(const unsigned char* first8, std::uint32_t expectedCrc, bool zip64) {
    return (hasSignature(first8, expectedCrc) ? 4 : 0) + 4 + (zip64 ? 16 : 8);
}

DataDescriptor readDataDescriptor(const unsigned char* p, std::uint32_t expectedCrc, bool zip64) {
    DataDescriptor descriptor;
    descriptor.length = descriptorLength(p, expectedCrc, zip64);
    const unsigned char* at = hasSignature(p, expectedCrc) ? p + 4 : p;
    descriptor.crc = readLe32(at);
    descriptor.compressedSize = zip64 ? readLe64(at + 4) : readLe32(at + 4);
    descriptor.uncompressedSize = zip64 ? readLe64(at + 12) : readLe32(at + 8);
    return descriptor;
}

std::optional<std::int64_t> extraTime(const unsigned char* extra, std::size_t size) {
    std::size_t length = 0;
    if (const unsigned char* field = findExtra(extra, size, s_timestampExtraId, length)) {
        // Flags, then the times it names in order: modification first.
        if (length >= 5 && (field[0] & 1))
            return static_cast<std::int32_t>(readLe32(field + 1));
    }
    if (const unsigned char* field = findExtra(extra, size, s_oldUnixExtraId, length)) {
        if (length >= 8) // access time, then modification time
            return static_cast<std::int32_t>(readLe32(field + 4));
    }
    if (const unsigned char* field = findExtra(extra, size, s_ntfsExtraId, length))
        return ntfsTime(field, length);
    return std::nullopt;
}

ZipResult<EndRecord> findEndRecord(const unsigned char* bytes, std::size_t size,
                                   std::uint64_t bytesOffset) {
    using Found = ZipResult<EndRecord>;
    const auto refused = [](const ZipOutcome& outcome) {
        return Found::failure(outcome.kind(), outcome.cause());
    };
    const std::optional<std::size_t> found = endRecordAt(bytes, size);
    if (!found)
        return refused(malformed("end of central directory record"));
    const std::size_t at = *found;
    // With Zip64 records, theirs are the disk numbers that count.
    if (!hasLocator(bytes, at) && (readLe16(bytes + at + 4) != 0 || readLe16(bytes + at + 6) != 0))
        return refused(malformed("single-disk archive"));
    EndRecord end;
    end.entries = readLe16(bytes + at + 10);
    end.directorySize = readLe32(bytes + at + 12);
    end.directoryOffset = readLe32(bytes + at + 16);
    end.recordPosition = at;
    if (!hasLocator(bytes, at) && readLe16(bytes + at + 8) != end.entries)
        return refused(malformed("entry count of the end of central directory record"));
    if (hasLocator(bytes, at)) {
        if (ZipOutcome read = readZip64End(bytes, at, bytesOffset, end); !read)
            return refused(read);
    } else if (end.entries == s_countMarker || end.directorySize == s_sizeMarker ||
               end.directoryOffset == s_sizeMarker) {
        return refused(malformed("Zip64 end of central directory locator"));
    }
    if (ZipOutcome placed = placeArchive(bytes, at, bytesOffset, end); !placed)
        return refused(placed);
    return Found(end);
}

ZipResult<CentralRead> readCentralEntry(const unsigned char* bytes, std::size_t size,
                                        CentralEntry& entry, std::size_t& length) {
    using Read = ZipResult<CentralRead>;
    if (size < s_centralHeaderSize)
        return Read(CentralRead::More);
    const unsigned char* p = bytes;
    if (readLe32(p) != CentralHeaderSignature)
        return Read::failure(ZipStreamFailure::Malformed, s_noCentralHeader);
    const std::size_t nameLength = readLe16(p + 28);
    const std::size_t extraLength = readLe16(p + 30);
    const std::size_t commentLength = readLe16(p + 32);
    length = s_centralHeaderSize + nameLength + extraLength + commentLength;
    if (size < length)
        return Read(CentralRead::More);
    entry.madeBy = readLe16(p + 4);
    entry.flags = readLe16(p + 8);
    entry.method = readLe16(p + 10);
    entry.dosTime = readLe16(p + 12);
    entry.dosDate = readLe16(p + 14);
    entry.crc = readLe32(p + 16);
    entry.compressedSize = readLe32(p + 20);
    entry.uncompressedSize = readLe32(p + 24);
    entry.externalAttributes = readLe32(p + 38);
    entry.localHeaderOffset = readLe32(p + 42);
    entry.name.assign(reinterpret_cast<const char*>(p + s_centralHeaderSize), nameLength);
    const unsigned char* extra = p + s_centralHeaderSize + nameLength;
    entry.modified = extraTime(extra, extraLength);
    std::size_t fieldLength = 0;
    const unsigned char* field = findExtra(extra, extraLength, s_zip64ExtraId, fieldLength);
    std::size_t fieldAt = 0;
    const bool usizeMarked = entry.uncompressedSize == s_sizeMarker;
    const bool csizeMarked = entry.compressedSize == s_sizeMarker;
    const bool offsetMarked = entry.localHeaderOffset == s_sizeMarker;
    if ((usizeMarked || csizeMarked || offsetMarked) &&
        (!field || !takeZip64(field, fieldLength, fieldAt, usizeMarked, entry.uncompressedSize) ||
         !takeZip64(field, fieldLength, fieldAt, csizeMarked, entry.compressedSize) ||
         !takeZip64(field, fieldLength, fieldAt, offsetMarked, entry.localHeaderOffset)))
        return Read::failure(ZipStreamFailure::Malformed,
                             "Zip64 extra field of central directory entry <" + entry.name + ">");
    return Read(CentralRead::Entry);
}

ZipOutcome readCentralDirectory(const unsigned char* bytes, std::size_t size, std::uint64_t count,
                                std::vector<CentralEntry>& entries) {
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        CentralEntry entry;
        std::size_t length = 0;
        const ZipResult<CentralRead> read = readCentralEntry(bytes + at, size - at, entry, length);
        if (!read && read.cause() != s_noCentralHeader)
            return read.outcome();
        if (!read || read.value() == CentralRead::More)
            return malformed(std::string(s_noCentralHeader) + " " + std::to_string(i));
        entries.push_back(std::move(entry));
        at += length;
    }
    if (at != size)
        return malformed("central directory size");
    return {};
}

} // namespace zip_records
