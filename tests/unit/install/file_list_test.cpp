// The file list's reader: the format as tools/README.md gives it, and every refusal.
#include "install/file_list.h"

#include <gtest/gtest.h>

namespace {

const std::string s_hashA(64, 'a');
const std::string s_hashB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string line(const std::string& fields, const std::string& name) {
    return fields + " " + name + "\n";
}

} // namespace

TEST(FileList, ReadsEveryFieldNamesWithBlanksAndFolders) {
    const std::string text = "zip-file-list 1 1000\n" + line("0 40 12 0755 " + s_hashA, "bin") +
                             line("40 36 0 0755 " + s_hashB, "sub/") +
                             line("76 60 300 0644 " + s_hashB, "sub/a b  c.txt") +
                             line("136 50 0 0600 " + s_hashA, "中文.txt");
    const auto parsed = parseFileList(text);
    ASSERT_TRUE(parsed) << parsed.cause();
    const FileList& list = parsed.value();
    EXPECT_EQ(list.zipSize, 1000u);
    ASSERT_EQ(list.entries.size(), 4u);
    const FileListEntry& third = list.entries[2];
    EXPECT_EQ(third.offset, 76u);
    EXPECT_EQ(third.length, 60u);
    EXPECT_EQ(third.size, 300u);
    EXPECT_EQ(third.mode, 0644u);
    EXPECT_EQ(third.sha256, s_hashB);
    EXPECT_EQ(third.name, "sub/a b  c.txt");
    EXPECT_FALSE(third.folder());
    EXPECT_TRUE(list.entries[1].folder());
    EXPECT_EQ(list.entries[0].mode, 0755u);
    EXPECT_EQ(list.entries[3].name, "中文.txt");
}

TEST(FileList, AListWithoutEntriesIsFine) {
    const auto parsed = parseFileList("zip-file-list 1 22\n");
    ASSERT_TRUE(parsed) << parsed.cause();
    EXPECT_TRUE(parsed.value().entries.empty());
    EXPECT_EQ(parsed.value().zipSize, 22u);
}

TEST(FileList, AnythingElseIsRefusedNamingTheLine) {
    const std::string head = "zip-file-list 1 1000\n";
    const std::string good = line("0 40 12 0755 " + s_hashA, "bin");
    const struct {
        const char* what;
        std::string text;
        std::string why;
    } cases[] = {
        {"empty", "", "line end after the last line"},
        {"no last line end", head + good.substr(0, good.size() - 1),
         "line end after the last line"},
        {"other format version", "zip-file-list 2 1000\n" + good,
         "line 1: zip-file-list 1 ZIPSIZE"},
        {"no zip size", "zip-file-list 1\n" + good, "line 1: zip-file-list 1 ZIPSIZE"},
        {"zip size with a leading zero", "zip-file-list 1 01000\n",
         "line 1: zip-file-list 1 ZIPSIZE"},
        {"CR line ends", "zip-file-list 1 1000\r\n", "line 1: zip-file-list 1 ZIPSIZE"},
        {"leading zero", head + line("00 40 12 0755 " + s_hashA, "bin"), "line 2: offset"},
        {"sign", head + line("+0 40 12 0755 " + s_hashA, "bin"), "line 2: offset"},
        {"past 64 bits", head + line("18446744073709551616 40 12 0755 " + s_hashA, "bin"),
         "line 2: offset"},
        {"missing field", head + line("0 40 0755 " + s_hashA, "bin"), "line 2: size"},
        {"two blanks", head + line("0  40 12 0755 " + s_hashA, "bin"), "line 2: length"},
        {"mode of three digits", head + line("0 40 12 755 " + s_hashA, "bin"), "line 2: mode"},
        {"mode with setuid", head + line("0 40 12 4755 " + s_hashA, "bin"), "line 2: mode"},
        {"mode not octal", head + line("0 40 12 0855 " + s_hashA, "bin"), "line 2: mode"},
        {"upper-case hash", head + line("0 40 12 0755 " + std::string(64, 'A'), "bin"),
         "line 2: SHA-256"},
        {"short hash", head + line("0 40 12 0755 " + s_hashA.substr(1), "bin"), "line 2: SHA-256"},
        {"empty name", head + line("0 40 12 0755 " + s_hashA, ""), "line 2: name"},
        {"name leaving the folder", head + line("0 40 12 0755 " + s_hashA, "../bin"),
         "line 2: name"},
        {"absolute name", head + line("0 40 12 0755 " + s_hashA, "/bin"), "line 2: name"},
        {"name with a CR", head + line("0 40 12 0755 " + s_hashA, "bin\r"), "line 2: name"},
        {"record shorter than its header", head + line("0 32 12 0755 " + s_hashA, "bin"),
         "line 2: length"},
        {"folder with a size", head + line("0 40 1 0755 " + s_hashA, "sub/"), "line 2: size"},
        {"name twice", head + good + line("40 40 12 0755 " + s_hashA, "bin"),
         "line 3: name given twice"},
        {"overlapping records", head + good + line("39 40 12 0755 " + s_hashA, "bin2"),
         "line 3: offset"},
        {"records out of order", head + line("100 40 12 0755 " + s_hashA, "a") + good,
         "line 3: offset"},
        {"record past the zip's end", head + line("961 40 12 0755 " + s_hashA, "bin"),
         "line 2: offset"},
        {"empty line", head + "\n", "line 2: offset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parseFileList(c.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.kind(), install::InstallFault::FileList);
        EXPECT_EQ(parsed.cause(), c.why);
    }
}

TEST(FileList, ARecordEndingAtTheZipsEndIsInside) {
    const auto parsed =
        parseFileList("zip-file-list 1 1000\n" + line("960 40 12 0755 " + s_hashA, "bin"));
    EXPECT_TRUE(parsed) << parsed.cause();
}
