// A mapping shows the file's bytes exactly, across page boundaries and with zero
// bytes inside, also after its pages were given back; what cannot be mapped
// leaves the object empty, also after an earlier mapping.
#include "platform/mapped_file.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytesOf(const MappedFile& file) {
    return std::string(static_cast<const char*>(file.data()), file.size());
}

TEST(MappedFile, ShowsTheWholeFile) {
    test_support::TempDir dir;
    // One byte, exactly one page, and a size that ends inside a page.
    for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{3 * 4096 + 123}}) {
        const std::string content = test_support::patternBytes(size, static_cast<unsigned>(size)) +
                                    std::string("\0tail", 5);
        const std::string path = test_support::write_file(dir / "font.ttf", content);
        MappedFile file;
        ASSERT_TRUE(file.map(path)) << size;
        EXPECT_FALSE(file.empty());
        EXPECT_EQ(bytesOf(file), content) << size;
        // Pages given back are read from the file again, unchanged, and the file with them.
        file.releasePages();
        EXPECT_EQ(bytesOf(file), content) << size;
        EXPECT_EQ(test_support::read_file(path), content) << size;
    }
}

TEST(MappedFile, WhatCannotBeMappedLeavesItEmpty) {
    test_support::TempDir dir;
    const std::string good = test_support::write_file(dir / "good", "data");
    const std::string empty = test_support::write_file(dir / "empty", "");
    test_support::write_file(dir / "folder/inner", "x");
    for (const std::string& path : {dir / "missing", empty, dir / "folder"}) {
        MappedFile file;
        ASSERT_TRUE(file.map(good));
        EXPECT_FALSE(file.map(path)) << path;
        EXPECT_TRUE(file.empty()) << path;
        EXPECT_EQ(file.data(), nullptr) << path;
    }
}

TEST(MappedFile, ANewMappingReplacesTheOld) {
    test_support::TempDir dir;
    MappedFile file;
    ASSERT_TRUE(file.map(test_support::write_file(dir / "a", "first file")));
    ASSERT_TRUE(file.map(test_support::write_file(dir / "b", "second")));
    EXPECT_EQ(bytesOf(file), "second");
}

} // namespace
