// The install id's file: made once, kept while it reads as an id, made anew when damaged.
#include "launcher/install_id.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using test_support::read_file;
using test_support::write_file;

// An id as the launcher makes it: 32 lower-case hex digits.
bool isMadeId(const std::string& id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

TEST(InstallIdTest, IsMadeOnceAndKept) {
    test_support::TempDir dir("install-id");
    const std::string path = dir / "install.id";
    const InstallId made = loadOrMakeInstallId(path);
    EXPECT_TRUE(made.stored) << made.stored.cause();
    const std::string& id = made.id;
    EXPECT_TRUE(isMadeId(id)) << id;
    EXPECT_EQ(read_file(path), id + "\n");
    EXPECT_EQ(loadOrMakeInstallId(path).id, id);
    // Another folder draws another id.
    EXPECT_NE(loadOrMakeInstallId(dir / "other.id").id, id);
}

TEST(InstallIdTest, ReadsTheFirstLineOfAnIdAsWritten) {
    test_support::TempDir dir("install-id");
    const std::string path = dir / "install.id";
    for (const auto& [file, id] : std::vector<std::pair<std::string, std::string>>{
             {"c\n", "c"},
             {"chosen-id", "chosen-id"},
             {"abc\r\nrest", "abc"},
             {std::string(128, 'x') + "\n", std::string(128, 'x')}}) {
        write_file(path, file);
        const InstallId read = loadOrMakeInstallId(path);
        EXPECT_EQ(read.id, id) << file;
        EXPECT_TRUE(read.stored) << read.stored.cause();
        EXPECT_EQ(read_file(path), file);
    }
}

TEST(InstallIdTest, ADamagedFileIsReplaced) {
    test_support::TempDir dir("install-id");
    const std::string path = dir / "install.id";
    for (const std::string& damaged :
         {std::string(), std::string("\n"), std::string("two words\n"), std::string(129, 'x'),
          std::string("\x01\x02", 2), std::string("\xe6\x97\xa7\n")}) {
        write_file(path, damaged);
        const std::string id = loadOrMakeInstallId(path).id;
        EXPECT_TRUE(isMadeId(id)) << id;
        EXPECT_EQ(read_file(path), id + "\n");
    }
}

TEST(InstallIdTest, AnIdThatCannotBeWrittenHoldsForTheRunWithAWarning) {
    test_support::TempDir dir("install-id");
    const std::string path = dir / "missing folder/install.id";
    const InstallId made = loadOrMakeInstallId(path);
    EXPECT_TRUE(isMadeId(made.id)) << made.id;
    ASSERT_FALSE(made.stored);
    EXPECT_EQ(made.stored.kind(), InstallIdFault::NotStored);
    EXPECT_NE(made.stored.cause().find("install.id"), std::string::npos) << made.stored.cause();
    EXPECT_FALSE(boost::filesystem::exists(path));
}

} // namespace
