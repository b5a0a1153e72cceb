// The fixed-layout records of the zip format, read from little-endian bytes. Pure functions,
// callable from any thread; they never throw and never allocate beyond the records they fill.
#pragma once

#include "zip/zip_outcome.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_records {

enum Signature : std::uint32_t {
    LocalHeaderSignature = 0x04034b50,
    DataDescriptorSignature = 0x08074b50,
    CentralHeaderSignature = 0x02014b50,
    Zip64EndSignature = 0x06064b50,
    Zip64LocatorSignature = 0x07064b50,
    EndSignature = 0x06054b50,
};

enum Flag : std::uint16_t {
    EncryptedFlag = 1u << 0,
    DescriptorFlag = 1u << 3, // sizes and CRC follow the data
    StrongEncryptionFlag = 1u << 6,
    MaskedHeaderFlag = 1u << 13, // central directory encryption
};

enum Method : std::uint16_t { StoredMethod = 0, DeflatedMethod = 8 };

constexpr std::size_t s_localHeaderSize = 30;
constexpr std::size_t s_centralHeaderSize = 46;
constexpr std::size_t s_endSize = 22;
constexpr std::size_t s_zip64EndSize = 56;
constexpr std::size_t s_zip64LocatorSize = 20;
constexpr std::uint32_t s_sizeMarker = 0xffffffffu; // "see the Zip64 extra field"

std::uint16_t readLe16(const unsigned char* p);
std::uint32_t readLe32(const unsigned char* p);
std::uint64_t readLe64(const unsigned char* p);

struct LocalHeader {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    bool zip64 = false; // a Zip64 extra field is present: a data descriptor has 8-byte sizes
};

// The modification time (Unix seconds, UTC) that `extra` gives: the extended-timestamp
// field's (0x5455) when present, else that of Info-ZIP's older Unix field (0x5855), else
// the NTFS field's (0x000a); nothing without any.
std::optional<std::int64_t> extraTime(const unsigned char* extra, std::size_t size);

// The fixed part of a local header (s_localHeaderSize bytes, signature included).
LocalHeader readLocalHeader(const unsigned char* p);

// Takes 64-bit sizes from the Zip64 extra field among `extra` where the header holds the
// marker. False when a marked size has no value there.
[[nodiscard]] bool applyLocalZip64(const unsigned char* extra, std::size_t size,
                                   LocalHeader& header);

// A data descriptor as it follows an entry's data, its signature optional.
struct DataDescriptor {
    std::size_t length = 0; // bytes it takes: 12 or 16, 20 or 24 with 8-byte sizes
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

// Bytes of descriptor needed to read it once its first 8 bytes are known: whether it
// starts with the signature is told by `expectedCrc`, the CRC of what was unpacked.
std::size_t descriptorLength(const unsigned char* first8, std::uint32_t expectedCrc, bool zip64);
DataDescriptor readDataDescriptor(const unsigned char* p, std::uint32_t expectedCrc, bool zip64);

struct CentralEntry {
    std::string name;
    std::uint16_t madeBy = 0; // high byte: host system (3 = Unix)
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;  // from the start of the archive
    std::optional<std::int64_t> modified; // extraTime() of its extra field
};

struct EndRecord {
    std::uint64_t entries = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0; // from the start of the archive
    std::size_t recordPosition = 0;    // in the searched bytes: where the end record(s) begin
    std::uint64_t archiveStart = 0;    // offset of the archive's first byte among the bytes
                                       // (data before it: a stub, a prefix)
};

// Bytes after the end record and its comment that are taken for padding (bsdtar writing
// to a pipe pads to 10,240-byte blocks) rather than a damaged archive.
constexpr std::size_t s_maxTrailing = std::size_t(1) << 20;
// How many bytes at the end of a file hold the end record(s) at most.
constexpr std::size_t s_endSearch =
    s_endSize + 0xffff + s_maxTrailing + s_zip64LocatorSize + s_zip64EndSize;

// Finds the end of central directory record at the end of `bytes` (which start at offset
// `bytesOffset` of the file or stream), followed by at most s_maxTrailing bytes besides its
// comment, and the Zip64 end record whenever its locator precedes it. The central directory
// ends where the end record(s) begin (it need not lie among `bytes`); where the archive starts
// follows from that and the directory's declared offset. A Malformed failure naming the
// record when absent or malformed.
[[nodiscard]] ZipResult<EndRecord> findEndRecord(const unsigned char* bytes, std::size_t size,
                                                 std::uint64_t bytesOffset);

enum class CentralRead { Entry, More };

// Reads the central directory header at the start of `bytes` into `entry` (its name's
// storage reused) and its whole length into `length`: More when `size` bytes do not hold
// it whole yet; a Malformed failure when no header starts there (cause
// s_noCentralHeader) or its Zip64 field is wrong.
[[nodiscard]] ZipResult<CentralRead> readCentralEntry(const unsigned char* bytes, std::size_t size,
                                                      CentralEntry& entry, std::size_t& length);
constexpr const char* s_noCentralHeader = "central directory header";

// Reads `count` central directory headers filling exactly `size` bytes.
[[nodiscard]] ZipOutcome readCentralDirectory(const unsigned char* bytes, std::size_t size,
                                              std::uint64_t count,
                                              std::vector<CentralEntry>& entries);

} // namespace zip_records
