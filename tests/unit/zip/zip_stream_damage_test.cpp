// Archives that must be refused: lying headers, a disagreeing central directory, cuts,
// bombs, unsafe names and links, and what does not fit the memory limit.
#include "zip_stream_fixture.h"

#include "support/files.h"
#include "support/zip_builder.h"

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;
using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
using test_support::ZipBuilder;

namespace {

// Byte offsets from the first byte of a header's signature. The central directory header has one
// more two-byte field near its start, so its CRC sits at 16 where the local one has 14, and its
// uncompressed size at 24 instead of 22. The name follows the 46 bytes of the fixed part.
constexpr std::size_t s_localCrc = 14;
constexpr std::size_t s_localCompressed = 18;
constexpr std::size_t s_localUncompressed = 22;
constexpr std::size_t s_centralCrc = 16;
constexpr std::size_t s_centralUncompressed = 24;
constexpr std::size_t s_centralNameAt = 46;

// Two deflated entries and a stored one; "b.txt" is the one tampered with.
std::string sampleArchive(const test_support::TempDir& temp) {
    // The stored entry is there for the case of stored sizes that differ: without compression the
    // two sizes must be equal, which a deflated entry could not show.
    test_support::ZipEntryOptions stored;
    stored.deflate = false;
    ZipBuilder()
        .file("a.txt", patternBytes(20000, 7))
        .file("b.txt", std::string(30000, 'b'))
        .file("c.bin", patternBytes(5000, 8), stored)
        .write(temp / "sample.zip");
    return read_file(temp / "sample.zip");
}

// Starts at the highest byte, at + 3, and shifts down to the lowest: the size 30000 is stored as
// 30 75 00 00 and gives 0x7530. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended over the bits already read.
std::uint32_t le32(const std::string& archive, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(archive[at + i]);
    return value;
}

struct Tamper {
    const char* what;
    // Edits the archive in place and must keep its length, because the offsets it uses were found
    // in the untouched archive.
    std::function<void(std::string&)> change;
    ZipStreamFailure expected;
};

} // namespace

TEST_F(ZipStreamTest, ALyingLocalHeaderOrDisagreeingCentralDirectoryIsRefused) {
    const std::string original = sampleArchive(m_temp);
    // Both look the name up in the untouched archive, so the offset holds even for the case that
    // overwrites a signature.
    auto local = [&](const char* name) { return localHeaderOf(original, name); };
    auto central = [&](const char* name) { return centralHeaderOf(original, name); };
    // The sum is made in 64 bits and cut to 32, so -1 turns 30000 into 29999 and a CRC of
    // 0xffffffff plus 1 wraps to 0 instead of overflowing.
    auto shift = [](std::string& a, std::size_t at, std::int64_t by) {
        putLe32(a, at, static_cast<std::uint32_t>(le32(a, at) + by));
    };
    // A row breaks one rule of the format. In the central header, byte 9 is the high half of the
    // flags, where 0x08 is bit 11 (UTF-8 name), and byte 42 starts the offset of the local header;
    // 0 there leads to a.txt instead of b.txt. In the local header, bit 0 at byte 6 means
    // encrypted, and byte 8 holds the method, where 12 is neither stored (0) nor deflate (8). The
    // damage to the deflate data starts 35 bytes in: 30 of fixed part and 5 of name.
    const std::vector<Tamper> cases = {
        {"local CRC", [&](std::string& a) { shift(a, local("b.txt") + s_localCrc, 1); },
         ZipStreamFailure::CrcMismatch},
        {"local size too small",
         [&](std::string& a) { shift(a, local("b.txt") + s_localUncompressed, -1); },
         ZipStreamFailure::SizeMismatch},
        {"local size too large",
         [&](std::string& a) { shift(a, local("b.txt") + s_localUncompressed, 1); },
         ZipStreamFailure::SizeMismatch},
        {"local compressed size too small",
         [&](std::string& a) { shift(a, local("b.txt") + s_localCompressed, -1); },
         ZipStreamFailure::SizeMismatch},
        {"stored sizes differ",
         [&](std::string& a) { shift(a, local("c.bin") + s_localUncompressed, 1); },
         ZipStreamFailure::SizeMismatch},
        {"central CRC", [&](std::string& a) { shift(a, central("b.txt") + s_centralCrc, 1); },
         ZipStreamFailure::CentralDirectory},
        {"central size",
         [&](std::string& a) { shift(a, central("b.txt") + s_centralUncompressed, 1); },
         ZipStreamFailure::CentralDirectory},
        {"central name", [&](std::string& a) { a[central("b.txt") + s_centralNameAt] = 'x'; },
         ZipStreamFailure::CentralDirectory},
        {"central UTF-8 name flag", [&](std::string& a) { a[central("b.txt") + 9] ^= 0x08; },
         ZipStreamFailure::CentralDirectory},
        {"central entry pointing at another local header",
         [&](std::string& a) { putLe32(a, central("b.txt") + 42, 0); },
         ZipStreamFailure::CentralDirectory},
        {"directory size in the end record",
         [&](std::string& a) { shift(a, a.size() - 22 + 12, -1); },
         ZipStreamFailure::CentralDirectory},
        {"entry count in the end record",
         [&](std::string& a) {
             // The end record is the last 22 bytes as long as the archive has no comment. It
             // counts the entries twice, for this disk and in total; both go from 3 to 2, so they
             // agree with each other and only the directory itself contradicts them.
             a[a.size() - 22 + 8] = 2;
             a[a.size() - 22 + 10] = 2;
         },
         ZipStreamFailure::CentralDirectory},
        {"method", [&](std::string& a) { a[local("a.txt") + 8] = 12; },
         ZipStreamFailure::Unsupported},
        {"encrypted", [&](std::string& a) { a[local("a.txt") + 6] |= 1; },
         ZipStreamFailure::Unsupported},
        {"garbage where a local header belongs", [&](std::string& a) { a[local("c.bin")] = 'X'; },
         ZipStreamFailure::Malformed},
        {"damaged deflate data",
         [&](std::string& a) { a.replace(local("b.txt") + 30 + 5, 16, std::string(16, '\xff')); },
         ZipStreamFailure::Inflate},
    };
    for (const Tamper& tamper : cases) {
        SCOPED_TRACE(tamper.what);
        // A fresh copy for each row, so that the faults do not add up and the kind reported
        // belongs to this row alone.
        std::string archive = original;
        tamper.change(archive);
        // Single bytes split the header fields across writes, 4096 brings whole headers at once;
        // the failure must be of the same kind for both.
        for (const std::size_t chunk : {std::size_t(1), std::size_t(4096)}) {
            ZipStreamResult result;
            unpack(archive, chunk, result);
            EXPECT_EQ(result.kind, tamper.expected) << result.message;
            EXPECT_FALSE(result.message.empty());
        }
    }
    // The counterpart of the table: it shows that the refusals come from the edits and not from
    // the sample.
    ZipStreamResult result;
    unpack(original, 4096, result);
    EXPECT_TRUE(result.ok()) << "the untouched archive unpacks: " << result.message;
}

TEST_F(ZipStreamTest, ABombThatInflatesPastItsDeclaredSizeStopsThere) {
    ZipBuilder().file("bomb", std::string(20 << 20, '\0')).write(m_temp / "bomb.zip");
    std::string archive = read_file(m_temp / "bomb.zip");
    // Headers and central directory agree on 1000 bytes; the data inflate to 20 MiB.
    putLe32(archive, localHeaderOf(archive, "bomb") + s_localUncompressed, 1000);
    // Without this second edit the directory would contradict the local header, and the test could
    // no longer tell which check stopped the archive.
    putLe32(archive, centralHeaderOf(archive, "bomb") + s_centralUncompressed, 1000);
    ZipStreamResult result;
    const std::string out = unpack(archive, 65536, result);
    EXPECT_EQ(result.kind, ZipStreamFailure::SizeMismatch) << result.message;
    // The partly written file has to exist as well, since file_size throws for a missing one.
    EXPECT_LE(fs::file_size(out + "/bomb"), 1000u);
}

TEST_F(ZipStreamTest, ACutAnywhereIsRefusedAtFinish) {
    const std::string archive = sampleArchive(m_temp);
    // a.txt was added first, so its central header is where the directory begins. The cuts are:
    // nothing at all, inside the first local header, past the 35 bytes of b.txt's header and name,
    // just before the directory, one byte short of the first name in it (46 + 5 = 51), and one
    // byte short of the end.
    const std::size_t central = centralHeaderOf(archive, "a.txt");
    for (const std::size_t length :
         {std::size_t(0), std::size_t(10), localHeaderOf(archive, "b.txt") + 40, central,
          central + 50, archive.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        ZipStreamExtractor extractor(m_temp / ("cut" + std::to_string(length)));
        // A short stream is no failure yet, as more could follow; only finish() can tell that the
        // rest is not coming.
        ASSERT_TRUE(extractor.write(archive.data(), length));
        const ZipStreamResult result = extractor.finish();
        EXPECT_EQ(result.kind, ZipStreamFailure::Truncated) << result.message;
    }
}

TEST_F(ZipStreamTest, UnsafeNamesAreRefusedAndNothingLandsOutside) {
    for (const std::string name : {"../evil.txt", "/tmp/abs.txt", "a/../../evil.txt", "C:/x.txt",
                                   "a\\..\\..\\evil.txt", "."}) {
        SCOPED_TRACE(name);
        ZipBuilder().file("fine.txt", "f").file(name, "evil").write(m_temp / "unsafe.zip");
        ZipStreamResult result;
        unpack(read_file(m_temp / "unsafe.zip"), 64, result);
        EXPECT_EQ(result.kind, ZipStreamFailure::UnsafeName) << result.message;
        // unpack() writes into a folder directly below m_temp, so a name that climbs one level out
        // of it would land exactly here. For the absolute names and "." the failure kind above is
        // the check.
        EXPECT_FALSE(fs::exists(m_temp / "evil.txt"));
    }
}

TEST_F(ZipStreamTest, NothingIsWrittenThroughALink) {
    fs::create_directories(m_temp / "outside");
    for (const std::string name : {"link/file.txt", "dir/link/file.txt", "filelink"}) {
        SCOPED_TRACE(name);
        // Does not go through unpack(), because the links have to be in the destination before the
        // extractor starts.
        const std::string destination = m_temp / ("linked-" + std::to_string(m_runs++));
        fs::create_directories(destination + "/dir");
        fs::create_directory_symlink(m_temp / "outside", destination + "/link");
        fs::create_directory_symlink(m_temp / "outside", destination + "/dir/link");
        // The target does not exist. A writer that followed this link would create it in
        // "outside", which the check for an empty folder would notice.
        fs::create_symlink(m_temp / "outside/target", destination + "/filelink");
        ZipBuilder().file(name, "through the link").write(m_temp / "link.zip");
        const std::string archive = read_file(m_temp / "link.zip");
        const ZipStreamResult result =
            unpackZipStream(archive.data(), archive.size(), 100, destination);
        EXPECT_FALSE(result.ok());
        // "outside" is shared by the three names and never cleared, so it must still be empty
        // after each of them.
        EXPECT_TRUE(fs::is_empty(m_temp / "outside"));
    }
}

TEST_F(ZipStreamTest, AFileNamedTwiceIsRefused) {
    ZipBuilder().file("same", "first").file("same", "second").write(m_temp / "twice.zip");
    ZipStreamResult result;
    const std::string out = unpack(read_file(m_temp / "twice.zip"), 64, result);
    EXPECT_EQ(result.kind, ZipStreamFailure::Duplicate) << result.message;
    // The second entry must not replace or extend the first, whose content stays in place although
    // the archive as a whole is refused.
    EXPECT_EQ(read_file(out + "/same"), "first");
}

TEST_F(ZipStreamTest, AnUndelimitableStoredEntryIsKeptOnlyUpToTheLimit) {
    // Stored data with no size in the local header do not show where they end, so the extractor
    // has to hold them back. The 50000 bytes are above the first limit of 40000 and below the
    // second of 60000.
    writeStreamedPythonZip(m_temp / "stored.zip", {{"big", patternBytes(50000)}}, true);
    const std::string archive = read_file(m_temp / "stored.zip");
    ZipStreamExtractor small(m_temp / "small", ZipStreamLimits{40000});
    EXPECT_FALSE(small.write(archive.data(), archive.size()));
    EXPECT_EQ(small.finish().kind, ZipStreamFailure::TooLarge);
    ZipStreamExtractor enough(m_temp / "enough", ZipStreamLimits{60000});
    ASSERT_TRUE(enough.write(archive.data(), archive.size()));
    // The whole archive has been fed by now, yet the entry may appear only through finish().
    EXPECT_FALSE(fs::exists(m_temp / "enough/big")) << "unpacked before its end was known";
    ASSERT_TRUE(enough.finish().ok());
    EXPECT_EQ(read_file(m_temp / "enough/big"), patternBytes(50000));
}

TEST_F(ZipStreamTest, AStreamThatFailedStaysFailed) {
    std::string archive = sampleArchive(m_temp);
    archive[localHeaderOf(archive, "c.bin")] = 'X';
    ZipStreamExtractor extractor(m_temp / "out");
    EXPECT_FALSE(extractor.write(archive.data(), archive.size()));
    // These are the first 10 bytes of a good local header, which a new extractor would take; here
    // the earlier failure decides.
    EXPECT_FALSE(extractor.write(archive.data(), 10));
    // Still the first failure, not a truncation, and status() gives the same one after finish().
    EXPECT_EQ(extractor.finish().kind, ZipStreamFailure::Malformed);
    EXPECT_EQ(extractor.status().kind, ZipStreamFailure::Malformed);
}
