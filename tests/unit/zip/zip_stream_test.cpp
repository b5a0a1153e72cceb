// Archives that unpack: several writers, every way of delimiting an entry, any feeding.
#include "zip_stream_fixture.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/host_process.h"
#include "support/platform_facts.h"
#include "support/zip_builder.h"
#include "zip/zip_extract.h"

#include <boost/filesystem.hpp>

#include <functional>

namespace fs = boost::filesystem;
using test_support::hostPath;
using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
using test_support::ZipBuilder;

namespace {

// What the archives of the table below hold: deflated and stored data, an empty file,
// nested and empty folders, data large enough to span many feeds.
Tree sampleTree() {
    // The different seeds keep the two pattern files apart. "hollow/" holds no file, so only an
    // entry of its own can bring it back.
    return {{"bin/", ""},
            {"bin/app", patternBytes(300000, 1)},
            {"data/", ""},
            {"data/empty.txt", ""},
            {"data/text.txt", std::string(5000, 'a') + "end\n"},
            {"data/deep/", ""},
            {"data/deep/stored.bin", patternBytes(70000, 2)},
            {"hollow/", ""},
            {"readme.txt", "hello\n"}};
}

void writeSampleFolder(const std::string& folder) {
    // The map is sorted, so "bin/" comes before "bin/app" and a folder is made before the files in
    // it.
    for (const auto& [name, content] : sampleTree()) {
        if (name.back() == '/')
            fs::create_directories(folder + "/" + name);
        else
            write_file(folder + "/" + name, content);
    }
}

struct ArchiveCase {
    const char* name;
    // Runs only when the test reaches the case, with a scratch folder that belongs to that case.
    std::function<std::string(const test_support::TempDir&)> make; // gives the archive bytes
    Tree expected;
};

// Repeats the contents of sampleTree() by hand to choose the method per entry; a change to one has
// to be made in the other.
std::string builtByMinizip(const test_support::TempDir& temp) {
    test_support::ZipEntryOptions stored;
    stored.deflate = false;
    ZipBuilder builder;
    builder.folder("bin").file("bin/app", patternBytes(300000, 1));
    builder.folder("data").file("data/empty.txt", "", stored);
    builder.file("data/text.txt", std::string(5000, 'a') + "end\n");
    builder.folder("data/deep").file("data/deep/stored.bin", patternBytes(70000, 2), stored);
    builder.folder("hollow").file("readme.txt", "hello\n", stored);
    builder.write(temp / "minizip.zip");
    return read_file(temp / "minizip.zip");
}

std::string byInfoZip(const test_support::TempDir& temp, const std::string& options) {
    writeSampleFolder(temp / "src");
    // The pipe through cat gives zip an output in which it cannot go back to fill in sizes. The
    // archive is written beside src and not in it, so it does not pack itself.
    runShell("cd '" + hostPath(temp / "src") + "' && zip -q -r " + options + " - . | cat > '" +
             hostPath(temp / "info.zip") + "'");
    return read_file(temp / "info.zip");
}

Tree withoutFolders(Tree tree) {
    // erase gives the element after the removed one, so the loop moves on exactly once in either
    // branch.
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first.back() == '/' ? tree.erase(it) : std::next(it);
    return tree;
}

std::vector<ArchiveCase> archiveCases() {
    const Tree files = withoutFolders(sampleTree());
    // For the Python archives, which get file entries only: "bin/" and "data/deep/" come into
    // being with their files, while nothing would create "hollow/".
    Tree implied = sampleTree(); // the folders of the files, made on the way
    implied.erase("hollow/");
    return {
        {"minizip, deflated and stored", builtByMinizip, sampleTree()},
        {"Info-ZIP through a pipe", [](const auto& t) { return byInfoZip(t, ""); }, sampleTree()},
        {"Info-ZIP with data descriptors (-fd)", [](const auto& t) { return byInfoZip(t, "-fd"); },
         sampleTree()},
        {"Info-ZIP stored with data descriptors",
         [](const auto& t) { return byInfoZip(t, "-0 -fd"); }, sampleTree()},
        {"Info-ZIP from standard input: Zip64 descriptor",
         [](const test_support::TempDir& t) {
             // The data arrive through a pipe, so zip knows neither their name nor their size
             // beforehand; it calls the entry "-", which is the one file expected.
             write_file(t / "input", patternBytes(200000, 3));
             runShell("cat '" + hostPath(t / "input") + "' | zip -q - - | cat > '" +
                      hostPath(t / "stdin.zip") + "'");
             return read_file(t / "stdin.zip");
         },
         {{"-", patternBytes(200000, 3)}}},
        {"Python, deflated, descriptors",
         [files](const test_support::TempDir& t) {
             // The list is captured by copy, since this runs after archiveCases() has returned and
             // its locals are gone.
             writeStreamedPythonZip(t / "py.zip", files, false);
             return read_file(t / "py.zip");
         },
         implied},
        {"Python, stored, descriptors without sizes",
         [files](const test_support::TempDir& t) {
             writeStreamedPythonZip(t / "py.zip", files, true);
             return read_file(t / "py.zip");
         },
         implied},
    };
}

} // namespace

TEST_F(ZipStreamTest, EveryWriterAndEveryFeedGiveTheSameFiles) {
    for (const ArchiveCase& archiveCase : archiveCases()) {
        SCOPED_TRACE(archiveCase.name);
        // Several cases use the same names, such as info.zip and py.zip. With a folder for each,
        // no case can pick up the archive of an earlier one.
        const test_support::TempDir scratch("zip-case");
        const std::string archive = archiveCase.make(scratch);
        // A writer that failed inside make does not stop this test by itself, so an empty result
        // is caught here.
        ASSERT_FALSE(archive.empty());
        // The last entry's data reaches past 64 KiB, so every size feeds some entry in pieces.
        for (const std::size_t chunk :
             {std::size_t(1), std::size_t(7), std::size_t(65536), archive.size()}) {
            // One byte at a time splits the multi-byte fields of the headers, 7 drifts against
            // their two- and four-byte fields, and the archive's own size delivers everything in a
            // single write.
            SCOPED_TRACE("chunk " + std::to_string(chunk));
            ZipStreamResult result;
            const std::string out = unpack(archive, chunk, result);
            ASSERT_TRUE(result.ok()) << result.message;
            // The folders are compared too, so a missing "hollow/" or one folder too many fails
            // like a wrong content.
            EXPECT_EQ(summary(readTree(out)), summary(archiveCase.expected));
        }
    }
}

TEST_F(ZipStreamTest, TheSameFilesAsExtractZipFromTheWholeFile) {
    writeSampleFolder(m_temp / "src");
    // The archive goes to the parent of src, outside what is being packed. zip could seek in this
    // file, so -fd is needed to get data descriptors.
    runShell("cd '" + hostPath(m_temp / "src") + "' && zip -q -r -fd ../a.zip .");
    ZipStreamResult result;
    const std::string streamed = unpack(read_file(m_temp / "a.zip"), 4096, result);
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_TRUE(ExtractZip(m_temp / "a.zip", m_temp / "whole", nullptr));
    // Compares the two extractors with each other, so they have to agree on folders as well as on
    // contents.
    EXPECT_EQ(summary(readTree(streamed)), summary(readTree(m_temp / "whole")));
}

TEST_F(ZipStreamTest, PermissionsAndTimesComeFromTheCentralDirectory) {
    test_support::ZipEntryOptions dated;
    // MS-DOS times count seconds in steps of two; the even 30 survives the round trip, where 31
    // could not.
    dated.time = {2021, 6, 15, 13, 45, 30};
    ZipBuilder()
        .unixFile("run.sh", "#!/bin/sh\n", 04755) // setuid dropped
        .unixFile("private.txt", "p", 0600)
        .file("dated.txt", "d", dated)
        .write(m_temp / "modes.zip");
    ZipStreamResult result;
    const std::string out = unpack(read_file(m_temp / "modes.zip"), 100, result);
    ASSERT_TRUE(result.ok()) << result.message;
    // Where the system has no Unix modes, only the successful unpacking and the time below are
    // checked.
    if (test_support::hasUnixModes()) {
        EXPECT_EQ(test_support::unixModeOf(out + "/run.sh"), 0755u);
        EXPECT_EQ(test_support::unixModeOf(out + "/private.txt"), 0600u);
    }
    // The same moment in the terms of std::tm: years count from 1900, so 121 is 2021, and months
    // from 0, so 5 is June. The -1 lets mktime find out whether daylight saving time applied, as
    // the archive holds local time without a zone.
    std::tm local{};
    local.tm_year = 121;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    EXPECT_EQ(fs::last_write_time(out + "/dated.txt"), std::mktime(&local));
}

// MS-DOS folder entries carry the attribute alone, without a trailing '/'; the entries
// after one may lie inside it.
TEST_F(ZipStreamTest, AnEntryWithTheFolderAttributeIsAFolder) {
    test_support::ZipEntryOptions folderAttribute;
    // 16 is the MS-DOS directory bit. External attributes are kept in the central directory, after
    // the data of the entries, so a stream shows "marker" as an empty entry first and reveals the
    // folder only at the end. "empty" is the counterpart: no data either, but no attribute, so it
    // must stay a file.
    folderAttribute.externalAttributes = 16;
    ZipBuilder()
        .file("marker", "", folderAttribute)
        .file("marker/inside", "i")
        .file("kept", "k")
        .file("empty", "")
        .write(m_temp / "a.zip");
    ZipStreamResult result;
    const std::string out = unpack(read_file(m_temp / "a.zip"), 3, result);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(readTree(out),
              (Tree{{"empty", ""}, {"kept", "k"}, {"marker/", ""}, {"marker/inside", "i"}}));
}

TEST_F(ZipStreamTest, AFolderAttributeOnAFileWithDataIsRefused) {
    test_support::ZipEntryOptions folderAttribute;
    // The same attribute as above, now on an entry with four bytes of content. A folder cannot
    // hold them, so the archive is refused instead of the data being dropped.
    folderAttribute.externalAttributes = 16;
    ZipBuilder().file("marker", "data", folderAttribute).write(m_temp / "a.zip");
    ZipStreamResult result;
    unpack(read_file(m_temp / "a.zip"), 3, result);
    EXPECT_EQ(result.kind, ZipStreamFailure::Malformed) << result.message;
}

TEST_F(ZipStreamTest, AnEmptyArchiveGivesAnEmptyFolder) {
    // Info-ZIP refuses to write an empty archive: the 22-byte end record alone is one.
    const std::string empty = std::string("PK\5\6", 4) + std::string(18, '\0');
    ZipStreamResult result;
    const std::string out = unpack(empty, 5, result);
    ASSERT_TRUE(result.ok()) << result.message;
    // readTree throws for a missing folder, so this also requires that the destination was created
    // although there was nothing to put in it.
    EXPECT_TRUE(readTree(out).empty());
}

TEST_F(ZipStreamTest, ProgressCountsUnpackedBytes) {
    // The contents add up to 100000 + 3 = 100003 bytes, the total expected below.
    ZipBuilder().file("a", patternBytes(100000)).file("b", "xyz").write(m_temp / "a.zip");
    const std::string archive = read_file(m_temp / "a.zip");
    ZipStreamExtractor extractor(m_temp / "out");
    ASSERT_TRUE(extractor.write(archive.data(), archive.size() / 2));
    // Entries may be written on the extractor's own workers, so the count may come later.
    EXPECT_TRUE(test_support::eventually([&] { return extractor.bytesUnpacked() > 0; },
                                         std::chrono::seconds(20)));
    // With half of the archive still to be fed, the count has to be short of the total.
    EXPECT_LT(extractor.bytesUnpacked(), 100003u);
    // Subtracting the half instead of halving again keeps the last byte of an odd size: 101 is fed
    // as 50 and 51.
    ASSERT_TRUE(
        extractor.write(archive.data() + archive.size() / 2, archive.size() - archive.size() / 2));
    ASSERT_TRUE(extractor.finish().ok());
    // Needs no waiting, unlike the check above: once finish() has returned, the work of the
    // workers is counted.
    EXPECT_EQ(extractor.bytesUnpacked(), 100003u);
    // Counts what went in, so headers, compressed data and directory, and not the unpacked bytes.
    EXPECT_EQ(extractor.bytesFed(), archive.size());
}
