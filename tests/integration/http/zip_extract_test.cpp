// ExtractZip on archives made by ZipBuilder: the streaming extractor fed from the file,
// after the free space check. The damage it refuses is tested in unit/zip; here, that
// the file path stops at it alike.
#include "zip/zip_entry_path.h"
#include "zip/zip_extract.h"

#include "support/child_process.h"
#include "support/files.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

using test_support::patternBytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::ZipBuilder;
using test_support::ZipEntryOptions;
namespace fs = boost::filesystem;

namespace {

using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Unpacks archives with ExtractZip and checks the return value, the exact error text and the files
// left behind. A test builds its archive with ZipBuilder, may then damage or patch the bytes, and
// mostly unpacks it through the fixture's extract(), which captures stderr and records the
// progress calls. Entries are unpacked in archive order, so good entries placed before and after a
// bad one show where the unpacking stopped. Since entries already present are refused, tests that
// loop over cases clear the destination first.
ZipEntryOptions storedOptions() {
    ZipEntryOptions options;
    options.deflate = false;
    return options;
}

unsigned modeOf(const std::string& path) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
    // functions. A missing file is still reported by its path.
    EXPECT_TRUE(boost::filesystem::exists(path)) << path;
    return test_support::unixModeOf(path);
}

class ZipExtractTest : public ::testing::Test {
protected:
    // Has to be declared before `zip` and `out`, which are initialized from it.
    TempDir dir{"zip-extract"};
    const std::string zip = dir / "archive.zip";
    // Ends with a slash, so the tests can append entry names directly.
    const std::string out = dir / "out/";
    std::string errors;
    // Pairs of bytes done and total. Calls from repeated extract() runs in one test add up, while
    // `errors` holds only the last run.
    Calls calls;

    bool extract(const std::string& archive, const std::string& destination) {
        // Google Test allows one stderr capture at a time, so each capture must be closed by
        // GetCapturedStderr before the next extract().
        testing::internal::CaptureStderr();
        const bool result = static_cast<bool>(
            ExtractZip(archive, destination,
                       [this](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); }));
        errors = testing::internal::GetCapturedStderr();
        return result;
    }
    bool extract() { return extract(zip, out); }
};

TEST_F(ZipExtractTest, NestedFilesGetTheirFoldersAndProgressEndsAtTheTotal) {
    const std::string big = patternBytes(300000, 1); // several blocks
    ZipBuilder()
        .file("one/two/deep.bin", big)
        .file("top.txt", "top", storedOptions())
        .file("one/side.txt", patternBytes(9000, 2))
        .write(zip);
    ASSERT_TRUE(extract());
    EXPECT_EQ(errors, "");
    EXPECT_EQ(read_file(out + "one/two/deep.bin"), big);
    EXPECT_EQ(read_file(out + "top.txt"), "top");
    EXPECT_EQ(read_file(out + "one/side.txt"), patternBytes(9000, 2));
    // The unpacked sizes of all three files, 309003 bytes, whether stored or deflated.
    const std::uint64_t total = 300000 + 3 + 9000;
    ASSERT_FALSE(calls.empty());
    std::uint64_t previous = 0;
    for (const auto& call : calls) {
        EXPECT_EQ(call.second, total);
        // Strictly greater: a call without new bytes would fail here. With steps of at most
        // 131072, the 300000 bytes of the first file need at least three calls.
        EXPECT_GT(call.first, previous);
        EXPECT_LE(call.first - previous, 131072u); // one call per block of at most 128 KiB
        previous = call.first;
    }
    EXPECT_EQ(calls.back().first, total);
}

// The archive is read through cached windows of 256 KiB: entries straddle their edges,
// one is larger than two windows, and the central directory lies far behind the data.
TEST_F(ZipExtractTest, AnArchiveLargerThanItsReadWindowsComesOutWhole) {
    ZipBuilder builder;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 400; ++i)
        entries.emplace_back("many/" + std::to_string(i) + ".bin", patternBytes(3001 + i, i));
    entries.emplace_back("large.bin", patternBytes(700000, 401));
    entries.emplace_back("last.txt", "last");
    for (const auto& [name, bytes] : entries)
        builder.file(name, bytes, storedOptions());
    builder.write(zip);
    // Guards the premise of the test: more than four windows, 1048576 bytes.
    ASSERT_GT(fs::file_size(zip), 4u * 256 * 1024);
    ASSERT_TRUE(extract());
    EXPECT_EQ(errors, "");
    for (const auto& [name, bytes] : entries)
        EXPECT_EQ(read_file(out + name), bytes) << name;
}

TEST_F(ZipExtractTest, FolderEntries) {
    ZipEntryOptions folderAttribute;
    // The DOS directory bit in the external attributes.
    folderAttribute.externalAttributes = 16;
    fs::create_directories(out + "existing");
    write_file(out + "existing/kept.txt", "kept");
    // "plain" has no entry of its own and must come into being as the parent of "plain/empty/".
    // The entry for the existing folder is no error and leaves its contents alone.
    ZipBuilder()
        .folder("attribute-only/", folderAttribute)
        .folder("plain/empty/")
        .folder("existing/")
        .write(zip);
    ASSERT_TRUE(extract());
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(fs::is_directory(out + "attribute-only"));
    EXPECT_TRUE(fs::is_directory(out + "plain/empty"));
    EXPECT_EQ(read_file(out + "existing/kept.txt"), "kept");
}

TEST_F(ZipExtractTest, ZeroLengthFileIsEmptyWithoutProgress) {
    ZipBuilder().file("empty.dat", "").file("stored-empty.dat", "", storedOptions()).write(zip);
    ASSERT_TRUE(extract());
    // Progress is reported per block of unpacked bytes, so an archive that holds none makes no
    // call.
    EXPECT_TRUE(calls.empty());
    for (const char* name : {"empty.dat", "stored-empty.dat"}) {
        // ASSERT, since file_size throws when the file is missing.
        ASSERT_TRUE(fs::is_regular_file(out + name)) << name;
        EXPECT_EQ(fs::file_size(out + name), 0u);
    }
}

// Bad deflate data and a CRC mismatch each end the unpacking at their entry: nothing after
// it is unpacked (the caller removes the folder).
TEST_F(ZipExtractTest, ADamagedEntryEndsTheUnpacking) {
    struct Case {
        const char* name;
        bool deflate;
        std::int64_t offset;
        const char* line;
    };
    // Offset 0 breaks the start of the deflate stream, so inflating fails. Offset 20000 lies
    // inside the 30000 stored bytes, which copy without complaint until the CRC is compared.
    const Case cases[] = {
        {"bad-inflate.bin", true, 0, "inflate of entry <bad-inflate.bin>"},
        {"bad-crc.bin", false, 20000, "CRC check of entry <bad-crc.bin>"},
    };
    for (const Case& c : cases) {
        // Otherwise the second case would stop at "before.txt", already unpacked by the first.
        fs::remove_all(out);
        ZipEntryOptions options;
        options.deflate = c.deflate;
        ZipBuilder()
            .file("before.txt", "before")
            .file(c.name, patternBytes(30000, 3), options)
            .file("good/after.bin", patternBytes(30000, 5))
            .write(zip);
        ZipBuilder::damage(zip, c.name, c.offset);
        EXPECT_FALSE(extract());
        EXPECT_EQ(errors, "Error[ZipStreamExtractor]: " + std::string(c.line) + " failed.\n");
        EXPECT_EQ(read_file(out + "before.txt"), "before");
        EXPECT_FALSE(fs::exists(out + "good/after.bin")) << c.name;
    }
}

// Sets the compressed size that both headers of `name` declare (the entry must be the
// archive's only one of that name, written without a data descriptor).
void declareCompressedSize(const std::string& zipPath, const std::string& name,
                           std::uint32_t size) {
    std::string bytes = read_file(zipPath);
    // Zip numbers are little-endian: 0x7fff0000 becomes the bytes 00 00 ff 7f.
    const std::string le{static_cast<char>(size), static_cast<char>(size >> 8),
                         static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    struct Header {
        const char* signature;
        std::size_t nameAt;
        std::size_t sizeAt;
    };
    // In the local header the name starts at byte 30 and the compressed size at 18; in the central
    // directory record they are at 46 and 20. Both are changed so that the two still agree.
    for (const Header h : {Header{"PK\x03\x04", 30, 18}, Header{"PK\x01\x02", 46, 20}}) {
        std::size_t at = bytes.find(h.signature);
        // Steps over the headers of other entries until one carries the wanted name.
        while (at != std::string::npos && bytes.compare(at + h.nameAt, name.size(), name) != 0)
            at = bytes.find(h.signature, at + 1);
        // A failed ASSERT leaves only this helper, before the file is written back, and the
        // calling test goes on.
        ASSERT_NE(at, std::string::npos) << name;
        // Four bytes replace four, so the offsets stored in the archive stay valid.
        bytes.replace(at + h.sizeAt, 4, le);
    }
    write_file(zipPath, bytes);
}

// Raw data that the headers say run on past the end of the archive: the entry fails where
// its deflated data end short of the declared size.
TEST_F(ZipExtractTest, AnEntryWhoseDataRunPastTheArchiveFails) {
    ZipBuilder()
        .file("first.txt", "first")
        .file("long.bin", patternBytes(30000, 7))
        .file("next.txt", "next")
        .write(zip);
    // Large enough to lie far past the end, yet not 0xffffffff, which would refer the reader to a
    // Zip64 field.
    declareCompressedSize(zip, "long.bin", 0x7fff0000u);
    EXPECT_FALSE(extract());
    EXPECT_EQ(errors, "Error[ZipStreamExtractor]: size check of entry <long.bin> failed.\n");
    EXPECT_EQ(read_file(out + "first.txt"), "first");
    EXPECT_FALSE(fs::exists(out + "next.txt"));
}

TEST_F(ZipExtractTest, AnEntryWhoseLocalHeaderIsDamagedIsRefused) {
    ZipBuilder().file("header.bin", "h").file("next.txt", "next").write(zip);
    // The offset counts from the entry's data. Before them lie the 30 fixed bytes of the local
    // header and the name of 10 characters (sizeof also counts the terminating zero, hence - 1),
    // so the signature is at -40.
    const std::int64_t localHeader = -(30 + static_cast<std::int64_t>(sizeof "header.bin" - 1));
    ZipBuilder::damage(zip, "header.bin", localHeader, "XXXX"); // its signature
    EXPECT_FALSE(extract());
    // The header is reported by its offset, 0 here because the entry is the archive's first.
    EXPECT_EQ(errors, "Error[ZipStreamExtractor]: local header at offset 0 failed.\n");
    EXPECT_FALSE(fs::exists(out + "header.bin"));
    EXPECT_FALSE(fs::exists(out + "next.txt"));
}

TEST_F(ZipExtractTest, NamesLeavingTheDestinationAreRefused) {
    const std::string absolute = dir / "absolute-target.txt";
    for (const std::string& name :
         {std::string("../escape.txt"), std::string("inner/../../escape2.txt"), absolute}) {
        fs::remove_all(out);
        // The first entry also contains "..", but stays inside and must be unpacked; only a name
        // that ends up outside is refused.
        ZipBuilder().file("inner/../fine.txt", "fine").file(name, "x").write(zip);
        EXPECT_FALSE(extract());
        EXPECT_EQ(errors,
                  "Error[ZipStreamExtractor]: path check of entry <" + name + "> failed.\n");
        EXPECT_EQ(read_file(out + "fine.txt"), "fine");
    }
    // `out` lies directly in `dir`, so both relative names would have landed here.
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir / "escape2.txt"));
    EXPECT_FALSE(fs::exists(absolute));
}

// A folder already in the destination that links outside is never written through,
// however many entries lie below it; the parents checked once stay checked.
TEST_F(ZipExtractTest, AnEntryBelowALinkedFolderIsRefused) {
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(out + "real");
    fs::create_directory_symlink(dir / "elsewhere", out + "linked");
    // Wine makes the link, but Boost's canonical() does not follow it there.
    boost::system::error_code error;
    // On an error canonical() returns an empty path, which differs from the real folder and so
    // leads to the skip as well.
    if (fs::canonical(out + "linked", error) != fs::canonical(dir / "elsewhere"))
        GTEST_SKIP() << "folder links are not resolved on this system";
    // The entries alternate between the two folders, so an accepted parent, "real", comes right
    // before the linked one. The run ends at linked/a.txt with real/one.txt already written.
    ZipBuilder()
        .file("real/one.txt", "one")
        .file("linked/a.txt", "x")
        .file("real/two.txt", "two")
        .file("linked/b.txt", "x")
        .write(zip);
    EXPECT_FALSE(extract());
    EXPECT_EQ(errors, "Error[ZipStreamExtractor]: folder <" +
                          fs::absolute(out + "linked").string() + "> is a link failed.\n");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(read_file(out + "real/one.txt"), "one");
}

TEST(ZipEntryPathTest, SafeNames) {
    // A name may go up as long as it never climbs above its start: "a/b/../../c" reaches depths 1,
    // 2, 1, 0 and is fine, "a/../../b" reaches 1, 0, -1 and is not. Backslashes count as
    // separators and drive letters are refused on every platform, not just on Windows.
    const std::pair<const char*, bool> cases[] = {
        {"a.txt", true},      {"a/b/c.txt", true},    {"a/../b.txt", true},    {"./a.txt", true},
        {"dir/", true},       {"a/b/../../c", true},  {"..", false},           {"../a", false},
        {"a/../../b", false}, {"/etc/passwd", false}, {"\\windows\\x", false}, {"..\\a", false},
        {"C:/x.txt", false},  {"c:x.txt", false},     {"a/..\\..\\b", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(isSafeEntryName(name), safe) << name;
    // The explicit length of 10 keeps the zero byte and what follows. Read as a C string the name
    // would be just "a", which is safe.
    EXPECT_FALSE(isSafeEntryName(std::string("a\0/../../b", 10)));
}

TEST_F(ZipExtractTest, EntryTimesAreLocalTimes) {
    struct Case {
        const char* name;
        test_support::ZipTime time;
    };
    // Neighbours that differ in one field only (the seconds, the year) get their own times.
    const Case cases[] = {{"y1980.txt", {1980, 1, 1, 0, 0, 0}},
                          {"y2021.txt", {2021, 7, 15, 13, 45, 30}},
                          {"y2021s.txt", {2021, 7, 15, 13, 45, 32}},
                          {"y2099.txt", {2099, 12, 31, 23, 59, 58}},
                          {"y2098.txt", {2098, 12, 31, 23, 59, 58}}};
    ZipBuilder builder;
    for (const Case& c : cases) {
        ZipEntryOptions options;
        options.time = c.time;
        builder.file(c.name, c.name, options);
    }
    builder.write(zip);
    ASSERT_TRUE(extract());
    for (const Case& c : cases) {
        std::tm local{};
        // std::tm counts years from 1900 and months from 0.
        local.tm_year = c.time.year - 1900;
        local.tm_mon = c.time.month - 1;
        local.tm_mday = c.time.day;
        local.tm_hour = c.time.hour;
        local.tm_min = c.time.minute;
        local.tm_sec = c.time.second;
        // Lets mktime find out whether daylight saving time applies on that date, so the July
        // entries come out right in any time zone.
        local.tm_isdst = -1;
        EXPECT_EQ(fs::last_write_time(out + c.name), std::mktime(&local)) << c.name;
    }
}

// The destination is a fresh folder: an entry that is there already is refused, and the
// file there stays as it was.
TEST_F(ZipExtractTest, AnEntryAlreadyInTheDestinationIsRefused) {
    ZipBuilder().file("a/b.bin", patternBytes(20000, 6)).file("c.txt", "c").write(zip);
    ASSERT_TRUE(extract());
    // Changed between the runs, so that an overwrite would show. The second run already ends at
    // a/b.bin, the first entry.
    write_file(out + "c.txt", "changed locally");
    EXPECT_FALSE(extract());
    EXPECT_EQ(errors, "Error[ZipStreamExtractor]: entry <a/b.bin> already unpacked failed.\n");
    EXPECT_EQ(read_file(out + "c.txt"), "changed locally");
}

TEST_F(ZipExtractTest, AFileThatIsNoArchiveFails) {
    write_file(dir / "not-a.zip", "PK but not really an archive");
    // A file without a zip directory and a missing file give the same message.
    for (const std::string& path : {dir / "not-a.zip", dir / "missing.zip"}) {
        EXPECT_FALSE(extract(path, out));
        EXPECT_EQ(errors, "Error[ExtractZip]: reading archive <" + path + "> failed.\n");
    }
    // The archive is read before the destination is created, so a failure leaves no empty folder.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ZipExtractTest, AnUnreadableDirectoryEntryStopsBeforeWriting) {
    ZipBuilder().file("first.txt", "1").file("second.txt", "2").write(zip);
    std::string bytes = read_file(zip);
    const std::string central = "PK\x01\x02";
    // The second search starts one byte after the first hit and so finds the next record.
    const std::size_t second = bytes.find(central, bytes.find(central) + 1);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 2] = 'X'; // the second entry's directory record loses its signature
    write_file(zip, bytes);
    EXPECT_FALSE(extract());
    // The message comes from ExtractZip and not from ZipStreamExtractor, as in the entry failures:
    // the run ended before any entry was unpacked, although the first one is intact.
    EXPECT_EQ(errors, "Error[ExtractZip]: reading archive <" + zip + "> failed.\n");
    EXPECT_FALSE(fs::exists(out + "first.txt")); // the sizes pass failed: nothing written
}

TEST_F(ZipExtractTest, LongNamesAreReadAtTheirStoredLength) {
    // 100 + 1 + 100 + 1 + 98 = 300 characters, while each part stays below the 255 that common
    // file systems allow for one name.
    const std::string name =
        std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(98, 'f');
    ASSERT_EQ(name.size(), 300u);
    ZipBuilder().file(name, "long").file("after.txt", "after").write(zip);
    ASSERT_TRUE(extract());
    EXPECT_EQ(errors, "");
    // The entry after the long name is checked too: a name read at the wrong length would also
    // lose the place where the next record starts.
    EXPECT_EQ(read_file(out + name), "long");
    EXPECT_EQ(read_file(out + "after.txt"), "after");
}

TEST_F(ZipExtractTest, UnixPermissionBitsAreKeptWithoutSetId) {
    if (!test_support::hasUnixModes())
        GTEST_SKIP() << "no unix permission bits on this platform";
    // 06755 is 0755 plus the set-user-ID and set-group-ID bits, and those two must not survive the
    // unpacking.
    ZipBuilder()
        .unixFile("bin/run.sh", "#!/bin/sh\nexit 7\n", 0755)
        .unixFile("bin/private.txt", "p", 0600)
        .unixFile("bin/setid", "s", 06755)
        .file("plain.txt", "no unix bits")
        .write(zip);
    ASSERT_TRUE(extract());
    EXPECT_EQ(errors, "");
    EXPECT_EQ(modeOf(out + "bin/run.sh"), 0755u);
    EXPECT_EQ(modeOf(out + "bin/private.txt"), 0600u);
    EXPECT_EQ(modeOf(out + "bin/setid"), 0755u);
    // Without Unix bits in the archive the file gets the usual mode for new files, 0644 under a
    // umask of 022. The modes above are expected exactly, whatever the umask.
    EXPECT_EQ(modeOf(out + "plain.txt"), 0666u & ~test_support::currentUmask());
    // The unpacked program starts.
    EXPECT_EQ(test_support::runProcess({out + "bin/run.sh"}, {}, std::chrono::seconds(30)).status,
              7);
}

// A full disk, as a file-size limit in a child: once where a write in the middle of the
// file fails, once where only the last bytes, left for the final flush, do not fit.
TEST_F(ZipExtractTest, AFailedWriteFailsTheEntry) {
    struct Case {
        std::size_t size;
        std::uint64_t limit;
    };
    // The first limit is hit about a third of the way through the file. In the second only one
    // byte of 3000 does not fit, so the error appears as late as the final flush, whose result
    // must not be ignored.
    const Case cases[] = {{300000, 100000}, {3000, 2999}};
    for (const Case& c : cases) {
        const std::string log = dir / "child-stderr";
        fs::remove_all(out);
        // Written by the parent, so the limit in the child does not touch the archive.
        ZipBuilder()
            .file("full.bin", patternBytes(c.size, 7))
            .file("after.txt", "after")
            .write(zip);
        // The child returns 1 when ExtractZip reports success, so the expected status is 0. No
        // value means the platform has no such limit.
        const std::optional<int> status = test_support::runWithFileSizeLimit(
            c.limit, log, [&] { return ExtractZip(zip, out, {}) ? 1 : 0; });
        if (!status)
            GTEST_SKIP() << "no file-size limits on this platform";
        EXPECT_EQ(*status, 0) << "a short write was reported as unpacked, limit " << c.limit;
        EXPECT_EQ(read_file(log), "Error[ZipStreamExtractor]: write <" +
                                      fs::absolute(out + "full.bin").string() +
                                      "> (File too large) failed.\n")
            << c.limit;
        EXPECT_FALSE(fs::exists(out + "after.txt")) << c.limit;
    }
}

TEST_F(ZipExtractTest, ATargetThatCannotBeWrittenFailsTheUnpacking) {
    struct Case {
        const char* entry;
        const char* line;
    };
    // The temporary path is not known in this table, so BLOCKER stands in for it and is replaced
    // in the loop. The first case meets a folder at the file's own path, the second a file at the
    // parent's path.
    const Case cases[] = {{"taken.txt", "entry <taken.txt> already unpacked"},
                          {"blocker/inside.txt", "folder <BLOCKER> is no folder"}};
    for (const Case& c : cases) {
        fs::remove_all(out);
        fs::create_directories(out + "taken.txt"); // a folder where the file should go
        write_file(out + "blocker", "a file where a folder should be");
        ZipBuilder().file("ok.txt", "ok").file(c.entry, "x").write(zip);
        EXPECT_FALSE(extract());
        std::string line = c.line;
        const std::string blocker = fs::absolute(out + "blocker").string();
        // Only the second line holds the marker; replace() at npos would throw for the first. 7 is
        // the length of "BLOCKER".
        if (line.find("BLOCKER") != std::string::npos)
            line.replace(line.find("BLOCKER"), 7, blocker);
        EXPECT_EQ(errors, "Error[ZipStreamExtractor]: " + line + " failed.\n");
        EXPECT_EQ(read_file(out + "ok.txt"), "ok");
    }
}

} // namespace
