// Software installs through a staging folder, end to end with the console launcher: the
// live line folder changes only by the swap, an archive that cannot be installed leaves
// it as it was, and nothing is written through a link found in it.
#include "staged_fixture.h"

#include "support/files.h"
#include "support/text.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;
using test_support::count;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

TEST_F(StagedTest, ANewPatchReplacesTheLineKeepsTheUsersFilesAndIsRecorded) {
    installOldLine();
    const Tree zip = publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishLine("tavrik-0.2.1.zip", 1);

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    EXPECT_EQ(snapshot(line()), installedOver(zip));
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(starts(), "0.2.1\n");
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{}) << "stage, old or zip left";
    EXPECT_EQ(run.err, "");
}

class RefusedArchiveTest : public StagedTest,
                           public ::testing::WithParamInterface<RefusedArchive> {};

// The archive is rejected after part of it was unpacked: the live folder never saw any of it.
TEST_P(RefusedArchiveTest, LeavesTheInstalledLineAndItsRecordAsTheyWere) {
    const RefusedArchive& c = GetParam();
    const Tree before = installOldLine();
    const Tree entries = publishRelease("tavrik-0.2.1.zip", "0.2.1");
    c.make(m_site + "/tavrik-0.2.1.zip", entries);
    publishLine("tavrik-0.2.1.zip", 1);

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(count(run.err, "Error: type="), 1u) << run.err;
    EXPECT_NE(run.err.find("Error: type=<3> data=<0.2.1>\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(line()), before);
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 0}}));
    EXPECT_EQ(starts(), "");
    // The staging folder is gone; the zip stays for a look at it.
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{"tavrik-0.2.1.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RefusedArchiveTest,
    ::testing::Values(
        RefusedArchive{"DamagedLastEntry",
                       [](const std::string& zip, const Tree&) {
                           test_support::ZipBuilder::damage(zip, "data/big.bin", 1000);
                       },
                       "Error[onError]: type=<3> cause: "},
        RefusedArchive{"WithoutTheExecutable",
                       [](const std::string& zip, const Tree& entries) {
                           test_support::ZipBuilder()
                               .file("data/payload.txt", entries.at("data/payload.txt"))
                               .file("tavrik.exe", "not the program's name here")
                               .write(zip);
                       },
                       "Error[checkStaged]: executable check of <"},
        RefusedArchive{"AnHtmlPage",
                       [](const std::string& zip, const Tree&) {
                           write_file(zip, "<html><body>Down for maintenance</body></html>");
                       },
                       "cannot read archive"}),
    [](const auto& info) { return std::string(info.param.name); });

// Links that stand in the installed folder (made by the user or another program) point
// outside it; the new release's entries of the same names land in the folder, not there.
TEST_F(StagedTest, ALinkInTheLineFolderIsNotWrittenThrough) {
    installOldLine();
    write_file(m_root / "outside/file.txt", "outside, untouched");
    fs::create_symlink(m_root / "outside/file.txt", line() + "/filelink");
    fs::create_directory_symlink(m_root / "outside", line() + "/dirlink");
    test_support::ZipBuilder()
        .unixFile("tavrik", "#!/bin/sh\npwd > started.tmp && mv started.tmp started\n", 0755)
        .file("filelink", "from the zip")
        .file("dirlink/file.txt", "from the zip, in a folder")
        .write(m_site + "/tavrik-0.2.1.zip");
    publishLine("tavrik-0.2.1.zip", 1);

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    EXPECT_EQ(snapshot(m_root / "outside"), (Tree{{"file.txt", "outside, untouched"}}));
    EXPECT_FALSE(fs::is_symlink(line() + "/filelink"));
    EXPECT_EQ(read_file(line() + "/filelink"), "from the zip");
    EXPECT_FALSE(fs::is_symlink(line() + "/dirlink"));
    EXPECT_EQ(read_file(line() + "/dirlink/file.txt"), "from the zip, in a folder");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
}

} // namespace
} // namespace launcher_test
