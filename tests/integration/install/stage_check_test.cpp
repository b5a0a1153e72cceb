/*
 * Exercises two checks on files about to be installed: noLinkBelow() judges whether a path stays
 * under a root without passing a symbolic link, and checkStaged() accepts a staging folder only if
 * it has no links and holds the executable as a regular file. The LinkTree tests probe a tree with
 * two links or remove them one by one; the last test varies the executable alone.
 */
#include "install/stage_check.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using test_support::TempDir;
using test_support::write_file;

namespace {

// root/real/file, root/linkdir -> real, root/real/filelink -> outside file.
class LinkTree : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "root/real/file", "x");
        write_file(dir / "outside", "secret");
        fs::create_directory_symlink(dir / "root/real", dir / "root/linkdir");
        fs::create_symlink(dir / "outside", dir / "root/real/filelink");
    }
    fs::path root() const { return dir / "root"; }
    TempDir dir;
};

TEST_F(LinkTree, NoLinkBelowRefusesEveryLinkedComponent) {
    // Names that do not exist yet pass, as no link lies on the way, but "linkdir/missing" is
    // refused because the link comes before the missing part. Both paths with ".." are refused.
    const struct {
        const char* target;
        bool safe;
    } cases[] = {
        {"real/file", true},
        {"real/missing/deeper", true},
        {"missing", true},
        {"linkdir/file", false},
        {"linkdir", false},
        {"real/filelink", false},
        {"linkdir/missing", false},
        {"../outside", false},
        {"real/../linkdir/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(install::noLinkBelow(root(), root() / c.target), c.safe) << c.target;
    }
    EXPECT_FALSE(install::noLinkBelow(root(), dir / "elsewhere"));
}

TEST_F(LinkTree, CheckStagedRefusesALinkAnywhere) {
    // The executable is in place from the start, so the refusals below come from the links alone.
    write_file(root().string() + "/vantorium", "program");
    EXPECT_FALSE(install::checkStaged(root(), "vantorium"));
    fs::remove(root() / "linkdir");
    EXPECT_FALSE(install::checkStaged(root(), "vantorium")); // real/filelink is still there
    fs::remove(root() / "real/filelink");
    EXPECT_TRUE(install::checkStaged(root(), "vantorium"));
}

TEST(CheckStaged, TheExecutableMustBeARegularFile) {
    TempDir dir;
    const fs::path stage = dir / "stage";
    write_file(dir / "stage/other", "x");
    EXPECT_FALSE(install::checkStaged(stage, "vantorium")) << "missing";
    fs::create_directory(stage / "vantorium");
    EXPECT_FALSE(install::checkStaged(stage, "vantorium")) << "a folder";
    fs::remove(stage / "vantorium");
    // The target is a regular file, so a check that followed the link would wrongly accept it.
    fs::create_symlink(stage / "other", stage / "vantorium");
    EXPECT_FALSE(install::checkStaged(stage, "vantorium")) << "a link to a file";
    fs::remove(stage / "vantorium");
    write_file(dir / "stage/vantorium", "program");
    EXPECT_TRUE(install::checkStaged(stage, "vantorium"));
    EXPECT_FALSE(install::checkStaged(dir / "nothing", "vantorium")) << "no stage";
}

} // namespace
