// The console launcher against servers and manifests that used to hang or mislead it: a
// stalled archive, an oversized manifest, a requested line that is not on disk, an old
// read-only file in the line folder.
#include "workflow_fixture.h"

#include "support/files.h"
#include "support/text.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace fs = boost::filesystem;
using test_support::contains;
using test_support::countOf;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

// The first request of the zip stalls after 40 bytes: the low-speed limit ends that attempt
// and the next one brings the zip, so one run installs and starts. Without a limit the
// launcher waits for the stalled body without end.
TEST_F(WorkflowTest, AnArchiveThatStallsOnceInstallsInOneRun) {
    publishSoftware("tavrik-0.2.1.zip", "tavrik", "release 0.2.1");
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, "_stall_once/40/tavrik-0.2.1.zip", {}}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(countOf(requestedPaths(), "/_stall_once/40/tavrik-0.2.1.zip"), 2u) << run.err;
    EXPECT_EQ(run.err, "");
}

// A manifest past 16 MiB is not read: the manifest stage fails, nothing else is fetched.
TEST_F(WorkflowTest, AManifestPastSixteenMiBIsTheManifestStagesError) {
    publishSoftware("tavrik-0.2.1.zip", "tavrik");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});
    const std::string manifest = m_site + "/version_update_info.xml";
    write_file(manifest, read_file(manifest) + "<!--" + std::string(16 << 20, 'x') + "-->\n");

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.err, "Error[onError]: type=<0> cause: transfer (")) << run.err;
    EXPECT_TRUE(contains(run.err, "Error: type=<0> data=<>\n")) << run.err;
    EXPECT_EQ(countOf(requestedPaths(), "/tavrik-0.2.1.zip"), 0u);
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x")));
    EXPECT_FALSE(fs::exists(inFolder(".temp/version_update_info.xml")));
}

// A requested line at patch 0 that is not on disk is installed, not "started" and recorded
// as opened last (which made every later run start nothing).
TEST_F(WorkflowTest, ARequestedPatchZeroLineThatIsNotOnDiskIsInstalled) {
    publishSoftware("vantorium-0.2.0.zip", "vantorium", "release 0.2.0");
    publishManifest("0.2.2", "launcher.zip", {{"vantorium", 0, 2, 0, "vantorium-0.2.0.zip", {}}});

    const RunResult run = runLauncher({"--softwarever=vantorium-0.2"});

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("vantorium-0.2.x")) << run.out << run.err;
    EXPECT_EQ(read_file(inFolder("vantorium-0.2.x/data/payload.txt")), "release 0.2.0");
    EXPECT_EQ(read_file(inFolder("vantorium.version")), versionFile(0, 2, {{0, 2, 0}}));
    EXPECT_EQ(countOf(requestedPaths(), "/vantorium-0.2.0.zip"), 1u);
}

// A read-only file of the old install is replaced by the new release's file.
TEST_F(WorkflowTest, AnOldReadOnlyFileOfTheLineIsReplaced) {
    write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 2, 0}}));
    write_file(inFolder("tavrik-0.2.x/data/payload.txt"), "release 0.2.0");
    fs::permissions(inFolder("tavrik-0.2.x/data/payload.txt"),
                    fs::owner_read | fs::group_read | fs::others_read);
    publishSoftware("tavrik-0.2.1.zip", "tavrik", "release 0.2.1");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace launcher_test
