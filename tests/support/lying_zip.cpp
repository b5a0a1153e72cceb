/*
 * Builds a zip archive in memory and writes it out in one go. Each entry's content is really
 * deflated, but the headers carry the declared size and CRC instead of the true ones. Local
 * headers with their data go into one string and central headers into another, which is appended
 * after the last entry and followed by the end record. Both kinds of header share the same
 * helpers, so they tell the same lie.
 */
#include "support/lying_zip.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

constexpr std::uint32_t s_32bitMax = 0xFFFFFFFFu;

// Least significant byte first, as zip stores its numbers: 0x0403 becomes 03 04. put32 and put64
// keep that order by writing their low half first.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::string rawDeflate(const std::string& content) {
    z_stream stream{};
    // Negative window bits give a bare deflate stream without the zlib header and checksum, which
    // is the form a zip entry holds.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2");
    // With room for the worst case, a single Z_FINISH call can complete the stream; the string is
    // then cut to the bytes produced.
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked only after deflateEnd, so that the stream's memory is released before the throw.
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

struct Sizes {
    std::uint64_t uncompressed;
    std::uint64_t compressed;
    // The limit itself counts as too large, because 0xFFFFFFFF in a header means that the real
    // size is in the zip64 extra field.
    bool zip64() const { return uncompressed >= s_32bitMax || compressed >= s_32bitMax; }
};

// The fixed part shared by the local and the central header: version needed, flags, method,
// time, date, CRC, sizes, name length, extra length.
void putCommon(std::string& out, const Sizes& sizes, std::uint32_t crc, std::size_t nameLength) {
    put16(out, sizes.zip64() ? 45 : 20);
    put16(out, 0);          // flags: no data descriptor, not encrypted
    put16(out, Z_DEFLATED); // method
    put16(out, 0);          // time
    put16(out, 0x21);       // date: 1980-01-01
    put32(out, crc);
    // One large size moves both into the extra field, so that field has a fixed layout with both
    // sizes.
    put32(out, sizes.zip64() ? s_32bitMax : static_cast<std::uint32_t>(sizes.compressed));
    put32(out, sizes.zip64() ? s_32bitMax : static_cast<std::uint32_t>(sizes.uncompressed));
    put16(out, static_cast<std::uint32_t>(nameLength));
    // Must match what putZip64Extra appends after the name: 2 bytes of tag, 2 of length and two
    // sizes of 8 bytes.
    put16(out, sizes.zip64() ? 20 : 0);
}

void putZip64Extra(std::string& out, const Sizes& sizes) {
    if (!sizes.zip64())
        return;
    put16(out, 0x0001);
    put16(out, 16);
    put64(out, sizes.uncompressed);
    put64(out, sizes.compressed);
}

} // namespace

void writeLyingZip(const std::string& zipPath, const std::vector<LyingEntry>& entries) {
    std::string archive;
    std::string central;
    for (const LyingEntry& entry : entries) {
        const std::string data = rawDeflate(entry.content);
        const Sizes sizes{entry.declaredSize, data.size()};
        // With 10 bytes of content, a declared size of 4 gives the CRC of the first 4 bytes, and a
        // declared size of 5 GiB that of all 10.
        const std::size_t crcLength = static_cast<std::size_t>(
            std::min<std::uint64_t>(entry.declaredSize, entry.content.size()));
        const std::uint32_t crc = entry.declaredCrc.value_or(static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(entry.content.data()),
                  static_cast<uInt>(crcLength))));
        // Taken before the local header is appended, so it is the position where this entry
        // begins; the central header points back to it.
        const auto offset = static_cast<std::uint32_t>(archive.size());

        put32(archive, 0x04034b50);
        putCommon(archive, sizes, crc, entry.name.size());
        archive += entry.name;
        putZip64Extra(archive, sizes);
        archive += data;

        put32(central, 0x02014b50);
        put16(central, 20); // made by: MS-DOS
        putCommon(central, sizes, crc, entry.name.size());
        put16(central, 0); // comment length
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += entry.name;
        putZip64Extra(central, sizes);
    }
    const auto centralOffset = static_cast<std::uint32_t>(archive.size());
    archive += central;
    // End record: the entry counts have 16 bits and the central directory's size and offset 32, so
    // the archive must stay within these.
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    std::ofstream file(zipPath, std::ios::binary | std::ios::trunc);
    file.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // Flushing here shows a failed open or write while it can still be reported; the stream's
    // destructor would drop the error.
    if (!file.flush())
        throw std::runtime_error("cannot write " + zipPath);
}

} // namespace test_support
