// The install id's file: made once, kept while it reads as an id, made anew when damaged.
#include "launcher/install_id.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <regex>

namespace {

using test_support::read_file;
using test_support::write_file;

const std::regex s_made("[0-9a-f]{32}");

TEST(InstallIdTest, IsMadeOnceAndKept) {
    test_support::TempDir dir("install-id");
    const std::string path = dir / "install.id";
    std::string warning;
    const std::string id = loadOrMakeInstallId(path, warning);
    EXPECT_TRUE(warning.empty()) << warning;
    EXPECT_TRUE(std::regex_match(id, s_made)) << id;
    EXPECT_EQ(read_file(path), id + "\n");
    EXPECT_EQ(loadOrMakeInstallId(path, warning), id);
    // Another folder draws another id.
    EXPECT_NE(loadOrMakeInstallId(dir / "other.id", warning), id);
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
        std::string warning;
        EXPECT_EQ(loadOrMakeInstallId(path, warning), id) << file;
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
        std::string warning;
        const std::string id = loadOrMakeInstallId(path, warning);
        EXPECT_TRUE(std::regex_match(id, s_made)) << id;
        EXPECT_EQ(read_file(path), id + "\n");
    }
}

TEST(InstallIdTest, AnIdThatCannotBeWrittenHoldsForTheRunWithAWarning) {
    test_support::TempDir dir("install-id");
    const std::string path = dir / "missing folder/install.id";
    std::string warning;
    const std::string id = loadOrMakeInstallId(path, warning);
    EXPECT_TRUE(std::regex_match(id, s_made)) << id;
    EXPECT_NE(warning.find("install.id"), std::string::npos) << warning;
    EXPECT_FALSE(boost::filesystem::exists(path));
}

} // namespace
