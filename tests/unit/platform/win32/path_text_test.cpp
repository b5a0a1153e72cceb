// Paths as UTF-8 text on Windows: a Boost path made from UTF-8 holds the UTF-16 of the
// same characters, and comes back as the same bytes, outside the BMP too (a character
// there is a surrogate pair in UTF-16, four bytes in UTF-8, never six as in CESU-8).
#include "platform/file_open.h"

#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fs = boost::filesystem;

namespace {

struct PathCase {
    const char* name;
    std::string utf8;
    std::wstring utf16;
};

class PathText : public testing::TestWithParam<PathCase> {};

TEST_P(PathText, ConvertsBothWaysByTheCharacters) {
    const fs::path path(GetParam().utf8);
    EXPECT_EQ(path.wstring(), GetParam().utf16);
    EXPECT_EQ(fs::path(GetParam().utf16).string(), GetParam().utf8);
    EXPECT_EQ(pathUtf8(path), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathText,
    testing::Values(PathCase{"Ascii", "C:\\launcher folder\\a.txt", L"C:\\launcher folder\\a.txt"},
                    PathCase{"Chinese", "\xe6\xb8\xb8\xe6\x88\x8f", L"\u6e38\u620f"},
                    PathCase{"Cyrillic", "\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0",
                             L"\u0438\u0433\u0440\u0430"},
                    PathCase{"Emoji", "\xf0\x9f\x8e\xae game", L"\xd83c\xdfae game"},
                    PathCase{"Empty", "", L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathText, AFileInAFolderNamedWithAnEmojiOpensByItsUtf8Name) {
    test_support::TempDir root;
    const fs::path folder = fs::path(root.path()) / "\xf0\x9f\x8e\xae \xe6\xb8\xb8\xe6\x88\x8f";
    fs::create_directories(folder);
    {
        FileHandle file = openFile(folder / "curl-ca-bundle.crt", "wb");
        ASSERT_TRUE(file);
        ASSERT_EQ(std::fwrite("bytes", 1, 5, file.get()), 5u);
    }
    // The folder's own listing names it with the pair, the way another program sees it.
    bool seen = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(root.path()))
        seen = seen || entry.path().filename().wstring() == L"\xd83c\xdfae \u6e38\u620f";
    EXPECT_TRUE(seen);
    FileHandle file = openFile(folder / "curl-ca-bundle.crt", "rb");
    ASSERT_TRUE(file);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.get()), 5u);
    EXPECT_STREQ(bytes, "bytes");
}

} // namespace
