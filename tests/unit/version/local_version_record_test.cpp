/*
 * Saves version records to real files in a fresh temporary folder, loads them back, and compares
 * bytes, fields and folder contents. Most records come from the record() helper, so a test states
 * its whole input in one line. The save tests look at the bytes written and at what a failed save
 * leaves behind. The load tests cover tolerant reading, then a table of documents that fail at
 * different points. The last tests need no file: they look up and update versions in memory.
 */
#include "version/local_version_record.h"

#include "support/files.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <iterator>

// In the global namespace, beside VersionNumber, so that lookup finds them.
static bool operator==(const VersionNumber& a, const VersionNumber& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

// GoogleTest prints a mismatch through this operator. The int casts make each part appear as a
// number even if its field has a character type.
static std::ostream& operator<<(std::ostream& os, const VersionNumber& v) {
    return os << int(v.major) << '.' << int(v.minor) << '.' << int(v.patch);
}

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::textModeBytes;
using test_support::write_file;
using Versions = std::vector<VersionNumber>;

// A default-constructed directory_iterator is the end marker, so this counts the direct entries of
// the folder, without descending. A temporary file left beside the saved one would raise the
// count.
std::size_t entryCount(const std::string& folder) {
    namespace fs = boost::filesystem;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

LocalVersionRecord record(VersionNumber latest, Versions software) {
    LocalVersionRecord r;
    r.latestOpen = latest;
    r.software = std::move(software);
    return r;
}

// The latest version is 0.2.5 but its patch must not appear in the file, while each software entry
// keeps all three parts. The 255 values check that the top of a byte's range is written in
// decimal.
TEST(LocalVersionRecordSave, WritesTheDocumentPrinterLayoutByteForByte) {
    TempDir folder;
    const std::string path = folder / "vantorium.version";
    ASSERT_TRUE(record({0, 2, 5}, {{0, 2, 1}, {0, 3, 0}, {255, 10, 255}}).save(path));
    EXPECT_EQ(read_file(path),
              textModeBytes("<root>\n"
                            "    <latest_open major=\"0\" minor=\"2\" />\n"
                            "    <software major=\"0\" minor=\"2\" patch=\"1\" />\n"
                            "    <software major=\"0\" minor=\"3\" patch=\"0\" />\n"
                            "    <software major=\"255\" minor=\"10\" patch=\"255\" />\n"
                            "</root>\n"));
}

TEST(LocalVersionRecordSave, EmptyListGivesThreeLines) {
    TempDir folder;
    const std::string path = folder / "vantorium.version";
    ASSERT_TRUE(record({1, 255, 0}, {}).save(path));
    EXPECT_EQ(read_file(path), textModeBytes("<root>\n"
                                             "    <latest_open major=\"1\" minor=\"255\" />\n"
                                             "</root>\n"));
}

// The old file is 4096 bytes, far longer than the new document, so overwriting in place without
// truncation would leave a tail of x characters and fail the comparison.
TEST(LocalVersionRecordSave, ReplacesALongerOldFileAndLeavesNoTemporaryBehind) {
    TempDir folder;
    const std::string path = write_file(folder / "vantorium.version", std::string(4096, 'x'));
    ASSERT_TRUE(record({0, 1, 0}, {}).save(path));
    EXPECT_EQ(read_file(path), textModeBytes("<root>\n"
                                             "    <latest_open major=\"0\" minor=\"1\" />\n"
                                             "</root>\n"));
    EXPECT_EQ(entryCount(folder.path()), 1u);
}

// The parent folder is never created, so the save cannot open its file. The count of 0 also shows
// that save does not create the missing folder on its own.
TEST(LocalVersionRecordSave, UnwritableFolderWritesNothing) {
    TempDir folder;
    const std::string path = folder / "missing-folder/vantorium.version";
    const SaveResult saved = record({0, 1, 0}, {}).save(path);
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.failure.find("cannot open <" + path), std::string::npos) << saved.failure;
    EXPECT_FALSE(boost::filesystem::exists(path));
    EXPECT_EQ(entryCount(folder.path()), 0u);
}

// The child saves with a file-size limit below the document's size, so the
// write fails part-way as on a full disk.
TEST(LocalVersionRecordSave, FailedWriteKeepsTheOldFileWhole) {
    TempDir folder;
    const std::string old = "<root>\n    <latest_open major=\"0\" minor=\"1\" />\n</root>\n";
    const std::string path = write_file(folder / "vantorium.version", old);
    // Each entry takes 47 bytes with a one-byte line end, so 200 of them make about 9400 bytes,
    // well past the limit of 100.
    Versions many(200, VersionNumber{1, 2, 3});

    const std::optional<int> status = test_support::runWithFileSizeLimit(100, "", [&] {
        // The failure is said, not hidden: 0 only when save reports it.
        const SaveResult saved = record({0, 2, 0}, many).save(path);
        // The child's status tells the outcomes apart: 1 means save claimed success, 4 means it
        // failed without a message.
        return saved ? 1 : saved.failure.empty() ? 4 : 0;
    });
    // An empty status means the limit could not be applied here, so the test is skipped rather
    // than passed.
    if (!status)
        GTEST_SKIP() << "no file-size limits on this platform";
    ASSERT_EQ(*status, 0);
    EXPECT_EQ(read_file(path), old);
    EXPECT_EQ(entryCount(folder.path()), 1u) << "the temporary file must be removed";
}

TEST(LocalVersionRecordLoad, RoundTripDropsTheLatestPatch) {
    TempDir folder;
    const std::string path = folder / "vantorium.version";
    ASSERT_TRUE(record({0, 2, 5}, {{0, 2, 1}, {0, 3, 0}}).save(path));
    LocalVersionRecord loaded;
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.latestOpen, (VersionNumber{0, 2, 0}));
    EXPECT_EQ(loaded.software, (Versions{{0, 2, 1}, {0, 3, 0}}));
}

TEST(LocalVersionRecordLoad, EmptyListRoundTrips) {
    TempDir folder;
    const std::string path = folder / "v.version";
    ASSERT_TRUE(record({4, 5, 6}, {}).save(path));
    LocalVersionRecord loaded;
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.latestOpen, (VersionNumber{4, 5, 0}));
    EXPECT_TRUE(loaded.software.empty());
}

// Byte order mark, comments, unknown elements, stray text, quote style and attribute order must
// not matter. The first latest_open wins, so 8.8 is ignored, and its patch attribute is not read.
TEST(LocalVersionRecordLoad, IgnoresLayoutAndUnknownContent) {
    TempDir folder;
    const std::string path =
        write_file(folder / "v.version",
                   "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- c --><root><x/>"
                   "<software patch='7' minor='3' major='1' note='n'/>"
                   "<latest_open minor=' 9' major='2' patch='4'/><latest_open major='8' "
                   "minor='8'/>text<software major='256' minor='-1' patch='3z'/></root>");
    LocalVersionRecord loaded;
    // Set beforehand so that the expected 0 proves load resets the patch rather than leaving it
    // alone.
    loaded.latestOpen.patch = 9;
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.latestOpen, (VersionNumber{2, 9, 0}));
    // Numbers are cut to one byte: 256 becomes 0 and -1 becomes 255. Parsing stops at the first
    // character that is no digit, so 3z gives 3.
    EXPECT_EQ(loaded.software, (Versions{{1, 3, 7}, {0, 255, 3}}));
}

// load appends to the list and does not clear it, so a caller who wants only the file's entries
// must start from an empty record.
TEST(LocalVersionRecordLoad, LoadingTwiceListsEveryEntryTwice) {
    TempDir folder;
    const std::string path = folder / "v.version";
    ASSERT_TRUE(record({0, 2, 0}, {{0, 2, 1}}).save(path));
    LocalVersionRecord loaded;
    ASSERT_TRUE(loaded.load(path));
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.software, (Versions{{0, 2, 1}, {0, 2, 1}}));
}

// One document that must fail to load, with the state expected afterwards in a record that began
// as 7.7.7 with the single entry 9.9.9.
struct LoadFailure {
    const char* name;
    const char* xml;
    VersionNumber latest;
    Versions software;
};

void PrintTo(const LoadFailure& c, std::ostream* os) {
    *os << c.name;
}

class LocalVersionRecordLoadFailure : public testing::TestWithParam<LoadFailure> {};

TEST_P(LocalVersionRecordLoadFailure, KeepsWhatWasStoredBeforeTheFailure) {
    const LoadFailure& c = GetParam();
    TempDir folder;
    LocalVersionRecord r = record({7, 7, 7}, {{9, 9, 9}});
    EXPECT_FALSE(r.load(write_file(folder / "v.version", c.xml)));
    EXPECT_EQ(r.latestOpen, c.latest);
    EXPECT_EQ(r.software, c.software);
}

// The expected values fix the order of load's steps. With minor missing, major is already stored
// and the patch zeroed, giving 1.7.0. A software entry without patch stops the loop: 1.2.3 stays,
// 6.7.8 is never reached. 4294967296 is 2^32, too large for a 32-bit integer, so it fails where
// 256 would merely wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalVersionRecordLoadFailure,
    testing::Values(
        LoadFailure{
            "NoRoot", "<Root><latest_open major='1' minor='2'/></Root>", {7, 7, 7}, {{9, 9, 9}}},
        LoadFailure{"NoLatestOpen",
                    "<root><software major='1' minor='2' patch='3'/></root>",
                    {7, 7, 7},
                    {{9, 9, 9}}},
        LoadFailure{
            "LatestWithoutMajor", "<root><latest_open minor='2'/></root>", {7, 7, 7}, {{9, 9, 9}}},
        LoadFailure{
            "LatestWithoutMinor", "<root><latest_open major='1'/></root>", {1, 7, 0}, {{9, 9, 9}}},
        LoadFailure{"LatestBadMinor",
                    "<root><latest_open major='1' minor='x'/></root>",
                    {1, 7, 0},
                    {{9, 9, 9}}},
        LoadFailure{"SoftwareWithoutPatch",
                    "<root><latest_open major='1' minor='2'/><software major='1' minor='2' "
                    "patch='3'/><software major='4' minor='5'/><software major='6' minor='7' "
                    "patch='8'/></root>",
                    {1, 2, 0},
                    {{9, 9, 9}, {1, 2, 3}}},
        LoadFailure{"SoftwareHugeMajor",
                    "<root><latest_open major='1' minor='2'/><software major='4294967296' "
                    "minor='5' patch='0'/></root>",
                    {1, 2, 0},
                    {{9, 9, 9}}}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return info.param.name; });

// Lookup matches on major and minor and ignores the patch asked for: 0.3.9 finds 0.3.4, the first
// of two entries. A line with no entry comes back with patch 0.
TEST(LocalVersionRecordLookup, InstalledVersionTakesTheFirstEntryOfTheLine) {
    const LocalVersionRecord r = record({}, {{0, 3, 4}, {0, 3, 7}});
    EXPECT_EQ(r.installedVersion({0, 3, 9}), (VersionNumber{0, 3, 4}));
    EXPECT_EQ(r.installedVersion({0, 4, 6}), (VersionNumber{0, 4, 0}));
    EXPECT_EQ(r.installedVersion({3, 0, 4}), (VersionNumber{3, 0, 0}));
}

// Only the first entry of the line is changed, so 0.3.5 stays after 0.3.4 becomes 0.3.9. That is
// the entry installedVersion would return.
TEST(LocalVersionRecordLookup, RecordInstalledReplacesThePatchOrAppends) {
    LocalVersionRecord r = record({}, {{0, 2, 1}, {0, 3, 4}, {0, 3, 5}});
    r.recordInstalled({0, 3, 9});
    EXPECT_EQ(r.software, (Versions{{0, 2, 1}, {0, 3, 9}, {0, 3, 5}}));
    r.recordInstalled({0, 5, 0});
    EXPECT_EQ(r.software, (Versions{{0, 2, 1}, {0, 3, 9}, {0, 3, 5}, {0, 5, 0}}));
}

} // namespace
