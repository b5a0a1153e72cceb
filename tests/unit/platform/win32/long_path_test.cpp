// Long paths at the Win32 edge: a path as long as a folder may be without it takes the
// "\\?\" form (absolute, normalized, backslashes; "\\?\UNC\" for a share), a short one stays
// as it is, and a file far past MAX_PATH is made, read and replaced by its long name.
#include "platform/file_open.h"
#include "platform/file_replace.h"
#include "platform/win32/wide.h"

#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fs = boost::filesystem;

namespace {

const std::wstring s_long(300, L'x'); // one component past MAX_PATH on its own

struct LongPathCase {
    const char* name;
    std::wstring path;
    std::wstring win32;
};

class LongPath : public testing::TestWithParam<LongPathCase> {};

TEST_P(LongPath, TakesThePrefixedFormOnlyWhenLong) {
    EXPECT_EQ(win32Path(fs::path(GetParam().path)), GetParam().win32);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LongPath,
    testing::Values(
        LongPathCase{"ShortStays", L"C:\\games\\a.txt", L"C:\\games\\a.txt"},
        LongPathCase{"ShortWithSlashesStays", L"C:/games/a.txt", L"C:/games/a.txt"},
        LongPathCase{"LongIsPrefixed", L"C:\\games\\" + s_long, L"\\\\?\\C:\\games\\" + s_long},
        LongPathCase{"LongIsNormalized", L"C:/games/./old/../" + s_long + L"/a.txt",
                     L"\\\\?\\C:\\games\\" + s_long + L"\\a.txt"},
        LongPathCase{"LongShareIsUnc", L"\\\\server\\share\\" + s_long,
                     L"\\\\?\\UNC\\server\\share\\" + s_long},
        LongPathCase{"PrefixedStays", L"\\\\?\\C:\\games\\a.txt", L"\\\\?\\C:\\games\\a.txt"},
        LongPathCase{"FolderLimitIsLong", L"C:\\" + std::wstring(245, L'y'),
                     L"\\\\?\\C:\\" + std::wstring(245, L'y')},
        LongPathCase{"BelowFolderLimitStays", L"C:\\" + std::wstring(244, L'y'),
                     L"C:\\" + std::wstring(244, L'y')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongPath, ARelativePathLongOnceAbsoluteIsPrefixedFromTheCurrentFolder) {
    const std::wstring relative = std::wstring(200, L'r') + L"\\" + std::wstring(100, L's');
    const std::wstring expected = L"\\\\?\\" + fs::current_path().wstring() + L"\\" + relative;
    EXPECT_EQ(win32Path(fs::path(relative)), expected);
}

TEST(LongPath, AFileFarPastMaxPathIsWrittenReadAndReplaced) {
    test_support::TempDir temp("long-path");
    fs::path folder = temp.path();
    for (int i = 0; i < 3; ++i)
        folder /= std::string(120, static_cast<char>('a' + i));
    fs::create_directories(folder);
    const fs::path file = folder / "file.txt";
    const fs::path next = folder / "next.txt";
    ASSERT_GT(file.wstring().size(), 360u);
    {
        FileHandle out = openFile(next, "wb");
        ASSERT_TRUE(out);
        ASSERT_GE(std::fputs("new", out.get()), 0);
    }
    const SystemOutcome replaced = replaceFile(next, file);
    ASSERT_TRUE(replaced) << replaced.reason();
    FileHandle in = openFile(file, "rb");
    ASSERT_TRUE(in);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, in.get()), 3u);
    EXPECT_EQ(std::string(text), "new");
}

TEST(LongPath, AFilePastMaxPathHasAStartableShortName) {
    test_support::TempDir temp("long-path");
    fs::path folder = temp.path();
    for (int i = 0; i < 3; ++i)
        folder /= "long " + std::string(90, static_cast<char>('a' + i));
    fs::create_directories(folder);
    const fs::path file = folder / "program.exe";
    ASSERT_TRUE(openFile(file, "wb"));
    ASSERT_GT(file.wstring().size(), 260u);

    for (const fs::path& path : {file, folder}) {
        const std::wstring startable = startablePath(path);
        EXPECT_LT(startable.size(), 248u) << fs::path(startable).string();
        EXPECT_TRUE(fs::equivalent(fs::path(startable), path)) << fs::path(startable).string();
    }
    // A short path stays as it is.
    EXPECT_EQ(startablePath(fs::path(temp.path())), fs::path(temp.path()).wstring());
}

} // namespace
