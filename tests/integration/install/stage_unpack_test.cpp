/*
 * Checks how a zip is unpacked into a stage folder: what a whole archive leaves there, how a
 * failed one is reported, and how link entries and repeated names are handled. Each test writes
 * its zip, calls unpackIntoStage() and looks at the stage and the outcome. A stage must end up
 * whole with its .complete marker, or not exist at all.
 */
#include "install/stage_unpack.h"
#include "install/staging.h"

#include "install_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using install_test::snapshot;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::ZipBuilder;

namespace {

// The mode sits in the upper 16 bits of the external attributes: 0120777 is 0xA1FF, so the value
// is 0xA1FF0000. The u suffix matters, as this does not fit a signed 32-bit int.
constexpr std::uint32_t s_unixLink = 0120777u << 16; // Unix mode of a link, as Info-ZIP stores it

class StageUnpack : public ::testing::Test {
protected:
    fs::path stage() const { return dir / ".temp/stage-vantorium-0.2.x"; }
    std::string zip() const { return dir / "release.zip"; }
    ZipBuilder linkedToOutside();
    TempDir dir;
};

TEST_F(StageUnpack, AWholeArchiveIsStagedWithItsMarker) {
    ZipBuilder().unixFile("vantorium", "program", 0755).file("data/a.txt", "a").write(zip());
    // A file from an earlier attempt must not mix with the new stage; the expected tree below has
    // no such entry.
    write_file(stage().string() + "/left-over", "from an unfinished staging");
    ASSERT_TRUE(install::unpackIntoStage(zip(), stage(), "vantorium", "0.2.5", nullptr));
    const install_test::Tree expected{
        {".complete", "0.2.5"}, {"vantorium", "program"}, {"data/", ""}, {"data/a.txt", "a"}};
    EXPECT_EQ(snapshot(stage().string()), expected);
    std::string text;
    EXPECT_TRUE(install::readCompleteMarker(stage(), text));
    EXPECT_EQ(text, "0.2.5");
}

TEST_F(StageUnpack, AFailedArchiveLeavesNoStage) {
    const std::string bad = dir / "bad.zip";
    ZipBuilder()
        .file("vantorium", std::string(4096, 'p'), install_test::storedEntry())
        .file("b", "b")
        .write(bad);
    ZipBuilder::damage(bad, "vantorium");
    ZipBuilder().file("readme.txt", "no program").write(zip());
    write_file(dir / "notzip.zip", "<html>maintenance</html>");
    using install::InstallFault;
    // A damaged or unreadable zip is an Archive fault; a readable one without the program
    // "vantorium" is a Content fault.
    const std::pair<std::string, InstallFault> cases[] = {
        {bad, InstallFault::Archive},
        {zip(), InstallFault::Content},
        {dir / "notzip.zip", InstallFault::Archive},
        {dir / "missing.zip", InstallFault::Archive}};
    for (const auto& [archive, fault] : cases) {
        const install::InstallOutcome staged =
            install::unpackIntoStage(archive, stage(), "vantorium", "0.2.5", nullptr);
        ASSERT_FALSE(staged) << archive;
        EXPECT_EQ(staged.kind(), fault) << archive << ": " << staged.cause();
        // symlink_status does not follow links, so even a dangling link at the stage path would
        // count as a stage left behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(stage()))) << archive;
    }
}

// A zip of the program and "filelink", a link entry to dir/outside/file ("keep me").
ZipBuilder StageUnpack::linkedToOutside() {
    write_file(dir / "outside/file", "keep me");
    test_support::ZipEntryOptions link;
    link.madeByUnix = true;
    link.externalAttributes = s_unixLink;
    ZipBuilder builder;
    builder.unixFile("vantorium", "program", 0755).file("filelink", (dir / "outside/file"), link);
    return builder;
}

TEST_F(StageUnpack, ALinkEntryBecomesAPlainFileAndNothingOutsideIsWritten) {
    linkedToOutside().write(this->zip());
    ASSERT_TRUE(install::unpackIntoStage(this->zip(), stage(), "vantorium", "m", nullptr));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(stage() / "filelink")));
    // The content of a link entry is its target path, so the plain file made from it holds that
    // path as text.
    EXPECT_EQ(read_file((stage() / "filelink").string()), dir / "outside/file");
    EXPECT_EQ(read_file(dir / "outside/file"), "keep me");
}

// A second entry of one name is refused, not written over the first (nor through it).
TEST_F(StageUnpack, ASecondEntryOfOneNameIsRefused) {
    // If the first filelink became a link and the second were written through it, outside/file
    // would change. The repeated name alone fails the whole archive, and its stage is removed.
    linkedToOutside().file("filelink", "second entry of the same name").write(this->zip());
    const install::InstallOutcome staged =
        install::unpackIntoStage(this->zip(), stage(), "vantorium", "m", nullptr);
    ASSERT_FALSE(staged);
    EXPECT_NE(staged.cause().find("entry <filelink> named twice"), std::string::npos)
        << staged.cause();
    EXPECT_FALSE(fs::exists(stage()));
    EXPECT_EQ(read_file(dir / "outside/file"), "keep me");
}

} // namespace
