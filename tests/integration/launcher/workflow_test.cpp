// The console launcher end to end: manifest, choice of version, download,
// unpacking, version file and the start of the software.
#include "workflow_fixture.h"

#include "support/files.h"
#include "support/text.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace fs = boost::filesystem;
using test_support::contains;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

// There is no version file, so the launcher picks the last of the two tavrik releases, 0.2.1, and
// unpacks it into a folder that already exists. What the manifest does not list there has to
// survive.
TEST_F(WorkflowTest, FirstStartInstallsTheLastReleaseDeletesObsoletePathsAndStarts) {
    // An old unrecorded copy of the line with files the new release obsoletes.
    write_file(inFolder("tavrik-0.2.x/old.dat"), "old");
    // A folder with something in it, so that deleting "olddir" has to remove its content as well.
    write_file(inFolder("tavrik-0.2.x/olddir/inner.txt"), "old");
    write_file(inFolder("tavrik-0.2.x/keep.txt"), "keep");
    // Two files that the delete list tries to reach from "tavrik-0.2.x": "../victim.txt" leads to
    // the launcher folder, "../../victim.txt" to m_root. The absolute path names the second one
    // again.
    write_file(m_root / "victim.txt", "outside");
    write_file(inFolder("victim.txt"), "beside the launcher");
    publishSoftware("tavrik-0.1.4.zip", "tavrik");
    publishSoftware("tavrik-0.2.1.zip", "tavrik", "release 0.2.1");
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 1, 4, "tavrik-0.1.4.zip", {}},
                     {"tavrik",
                      0,
                      2,
                      1,
                      "tavrik-0.2.1.zip",
                      {"old.dat", "olddir", "missing.txt", "../victim.txt", "../../victim.txt",
                       m_root / "victim.txt", ""}}});

    const RunResult run = runLauncher();

    // The launcher ends with 255 after a successful start as well as after a failure, so the
    // status alone proves little and the checks below have to tell the two apart.
    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    // After a success neither the zip nor the manifest stays in .temp.
    EXPECT_FALSE(fs::exists(inFolder(".temp/tavrik-0.2.1.zip")));
    EXPECT_FALSE(fs::exists(inFolder(".temp/version_update_info.xml")));
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x/old.dat")));
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x/olddir")));
    EXPECT_TRUE(fs::exists(inFolder("tavrik-0.2.x/keep.txt")));
    // Nothing outside the line's folder goes, whatever the manifest says.
    EXPECT_EQ(read_file(m_root / "victim.txt"), "outside");
    EXPECT_EQ(read_file(inFolder("victim.txt")), "beside the launcher");
    // Each refused path is reported between angle brackets, exactly as the manifest gave it. The
    // empty path is refused too and shows as "<>".
    for (const std::string& refused : std::vector<std::string>{
             "<../victim.txt>", "<../../victim.txt>", "<" + (m_root / "victim.txt") + ">", "<>"}) {
        EXPECT_TRUE(contains(run.err, "Error[onSoftwareDownloaded]: delete_file " + refused))
            << refused << "\n"
            << run.err;
    }
    // A listed file that does not exist is no error, so its name must not appear.
    EXPECT_FALSE(contains(run.err, "missing.txt")) << run.err;
    // Unpacked while it downloads: only the download's progress is shown.
    EXPECT_TRUE(contains(run.out, "onProgress: type=<2> data=<0.2.1> progress=<")) << run.out;
    EXPECT_FALSE(contains(run.out, "onProgress: type=<3>")) << run.out;
    // The older release is published as well, so a wrong choice would show up here as a request.
    EXPECT_FALSE(contains(requestedPaths(), "/tavrik-0.1.4.zip"));
}

TEST_F(WorkflowTest, SamePatchStartsWithoutDownload) {
    // Two lines are recorded, although only 0.2 is started: the comparison at the end would show
    // it if the entry of 0.1 were lost.
    write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 1, 4}, {0, 2, 1}}));
    write_file(inFolder("tavrik-0.2.x/" + exe("tavrik")), stubProgram());
    // The stub was written as plain data and needs the right to execute on POSIX systems.
    fs::permissions(inFolder("tavrik-0.2.x/" + exe("tavrik")), fs::owner_all);
    // The zip is available although it should not be fetched: a needless download would then
    // succeed and be caught by the request list.
    publishSoftware("tavrik-0.2.1.zip", "tavrik");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/version_update_info.xml"});
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 1, 4}, {0, 2, 1}}));
    EXPECT_FALSE(fs::exists(inFolder(".temp/version_update_info.xml")));
}

// A line whose program cannot be started (here: no program at all) ends with the start
// stage's error, its cause on a line of its own, instead of a silent end.
TEST_F(WorkflowTest, ASoftwareThatCannotBeStartedIsReported) {
    // The recorded patch equals the manifest's, so the launcher goes on to the start without a
    // download that would replace the broken program.
    write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 2, 1}}));
    write_file(inFolder("tavrik-0.2.x/" + exe("tavrik")), "no program\n");
    // Without the right to execute, the start fails on POSIX systems; on Windows it fails because
    // the content is no program.
    fs::permissions(inFolder("tavrik-0.2.x/" + exe("tavrik")), fs::owner_read | fs::owner_write);
    publishSoftware("tavrik-0.2.1.zip", "tavrik");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.err, "Error: type=<5> data=<0.2.1>\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "Error[onError]: type=<5> cause: <" +
                                      inFolder("tavrik-0.2.x/" + exe("tavrik")) +
                                      "> could not be started."))
        << run.err;
    // A failed start leaves the record of the installed release as it was.
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
}

// A launcher folder whose name holds a character outside the BMP (two UTF-16 units on
// Windows): every path, the CA file's that libcurl reads among them, names it whole.
class EmojiFolderTest : public WorkflowTest {
protected:
    // The four escaped bytes are a single character in UTF-8. The folder name also holds a blank
    // and other characters outside ASCII.
    EmojiFolderTest() : WorkflowTest("游戏 \xf0\x9f\x8e\xae") {}
};

TEST_F(EmojiFolderTest, InstallsAndStartsOverHttpsWithItsCaFile) {
    // Checks first that the fixture itself put the CA file under this name, so that a later
    // failure points to the launcher and not to the setup.
    ASSERT_TRUE(fs::exists(inFolder("curl-ca-bundle.crt")));
    publishSoftware("tavrik-0.2.1.zip", "tavrik", "release 0.2.1");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255) << run.err;
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
}

// Patches are compared for being equal, not for being newer: with 0.2.7 recorded and 0.2.1 in the
// manifest, the launcher goes back to 0.2.1. The line's folder does not exist beforehand, so a
// started program can only come from the download.
TEST_F(WorkflowTest, HigherInstalledPatchIsReplacedByTheManifestsPatch) {
    write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 2, 7}}));
    publishSoftware("tavrik-0.2.1.zip", "tavrik");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    EXPECT_TRUE(contains(requestedPaths(), "/tavrik-0.2.1.zip"));
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
}

TEST_F(WorkflowTest, RequestedLineMissingFromTheManifestTakesTheLastEntry) {
    write_file(inFolder("vantorium.version"), versionFile(0, 1, {{0, 1, 0}}));
    // Only this zip is published, so picking any other entry would end in a failed download.
    publishSoftware("vantorium-0.10.3.zip", "vantorium");
    publishManifest("0.2.2", "launcher.zip",
                    {{"vantorium", 0, 1, 0, "vantorium-0.1.0.zip", {}},
                     {"vantorium", 0, 10, 3, "vantorium-0.10.3.zip", {}},
                     {"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult run = runLauncher({"--softwarever=vantorium-0.9"});

    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.out, "softwarever=vantorium-0.9\n")) << run.out;
    ASSERT_TRUE(softwareStarted("vantorium-0.10.x")) << run.err;
    // The earlier line keeps its entry, the new one is added after it, and latest_open moves to
    // 0.10.
    EXPECT_EQ(read_file(inFolder("vantorium.version")),
              versionFile(0, 10, {{0, 1, 0}, {0, 10, 3}}));
    // Each key has a version file of its own, and only the one of the installed key may be
    // written.
    EXPECT_FALSE(fs::exists(inFolder("tavrik.version")));
}

// A manifest without the key the launcher serves: one line on the console and in the
// log says so, and nothing is fetched or installed.
TEST_F(WorkflowTest, AManifestWithoutTheKeySaysSoInOneLine) {
    // The other key's zip can be downloaded, so installing it by mistake would succeed and show in
    // the checks below.
    publishSoftware("vantorium-0.2.1.zip", "vantorium");
    publishManifest("0.2.2", "launcher.zip", {{"vantorium", 0, 2, 1, "vantorium-0.2.1.zip", {}}});

    const RunResult run = runLauncher({"--softwarever=tavrik-0.2"});

    const std::string line =
        "Error[installOrStart]: the manifest has no entry for <tavrik>: nothing to install or "
        "start.\n";
    EXPECT_TRUE(contains(run.err, line)) << run.err;
    // The first and the last occurrence are at the same place, so the line appears once. The check
    // before it is needed, because two failed searches would also be equal.
    EXPECT_EQ(run.err.find(line), run.err.rfind(line)) << run.err;
    // The final newline is left out of the comparison, so it does not depend on how the log ends
    // its lines.
    EXPECT_TRUE(contains(read_file(inFolder("launcher.log")), line.substr(0, line.size() - 1)));
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/version_update_info.xml"});
    EXPECT_FALSE(fs::exists(inFolder("tavrik.version")));
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x")));
}

// The value holds a path, not just a key and a line. It must be reported and ignored as a whole,
// after which the launcher chooses as if nothing had been requested.
TEST_F(WorkflowTest, MalformedSoftwareVersionFallsBackToTheDefaultChoice) {
    publishSoftware("tavrik-0.2.1.zip", "tavrik");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult run = runLauncher({"--softwarever=../vantorium-0.2"});

    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.err, "softwarever <../vantorium-0.2> ignored")) << run.err;
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    // Taken literally, "../" would lead from the launcher folder to this place in m_root.
    EXPECT_FALSE(fs::exists(m_root / "vantorium-0.2.x"));
}

// One way for a run to fail: what is missing or broken on the site, and the two lines that the
// launcher must then write.
struct FailureCase {
    const char* name;
    const char* announcedLauncher; // the manifest's launcher version
    bool publishManifest;
    const char* zipContent; // null: the zip is not published
    // The line of the failed stage, with its number in "type" and the version concerned in "data",
    // which is empty for the manifest.
    const char* expectedError;
    const char* expectedCause; // the extra line that says why, before the stage's line
};

// GoogleTest prints a parameter with this operator; without it a failure would show the bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

class FailedStageTest : public WorkflowTest, public ::testing::WithParamInterface<FailureCase> {};

// The recorded 0.2.0 differs from the manifest's 0.2.1, so the launcher has to download and can
// fail at each stage on the way.
TEST_P(FailedStageTest, ReportsTheStageOnceAndKeepsTheVersionFile) {
    const FailureCase& c = GetParam();
    const std::string before = versionFile(0, 2, {{0, 2, 0}});
    write_file(inFolder("tavrik.version"), before);
    if (c.zipContent) {
        write_file(m_site + "/tavrik-0.2.1.zip", c.zipContent);
    }
    if (c.publishManifest) {
        // This launcher zip is never published. It matters only when the announced version differs
        // from the installed 0.2.2; otherwise the run goes on to the software.
        publishManifest(c.announcedLauncher, "launcher-missing.zip",
                        {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});
    }

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    const std::string err = run.err;
    EXPECT_TRUE(contains(err, c.expectedError)) << err;
    // Searches for "Error: type=", which does not match the cause's line, as that one begins with
    // "Error[onError]:". Equal positions mean a single report.
    EXPECT_EQ(err.find("Error: type="), err.rfind("Error: type=")) << "reported twice:\n" << err;
    // Also fails when the cause is missing: find() then returns npos, the largest value, which is
    // not less than any position.
    EXPECT_LT(err.find(c.expectedCause), err.find(c.expectedError)) << err;
    // The version file must still name 0.2.0, byte for byte, so that a later run does not take
    // 0.2.1 for installed.
    EXPECT_EQ(read_file(inFolder("tavrik.version")), before);
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x/" + exe("tavrik"))));
    EXPECT_FALSE(fs::exists(inFolder("unziper")));
}

// The cases fail one stage later each time. Without a manifest it is type 0; a manifest announcing
// launcher 0.2.3 to the installed 0.2.2 leads to the missing launcher zip, type 1; with equal
// launcher versions the missing software zip gives type 2; a zip that arrives but is no archive
// gives type 3. The function at the end makes the name of the case part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Stages, FailedStageTest,
    ::testing::Values(
        FailureCase{"manifest", "0.2.2", false, nullptr, "Error: type=<0> data=<>\n",
                    "Error[onError]: type=<0> cause: transfer, HTTP status 404 ("},
        FailureCase{"launcher", "0.2.3", true, nullptr, "Error: type=<1> data=<0.2.3>\n",
                    "Error[onError]: type=<1> cause: transfer, HTTP status 404 ("},
        FailureCase{"software", "0.2.2", true, nullptr, "Error: type=<2> data=<0.2.1>\n",
                    "Error[onError]: type=<2> cause: transfer, HTTP status 404 ("},
        FailureCase{"unzip", "0.2.2", true, "not a zip archive", "Error: type=<3> data=<0.2.1>\n",
                    "Error[onError]: type=<3> cause: cannot read archive <"}),
    [](const auto& info) { return std::string(info.param.name); });

// Started by its absolute path from another current directory, the launcher still keeps
// everything in its own folder: the trust file, downloads, the version file, the line.
TEST_F(WorkflowTest, StartedFromAnotherFolderWorksInItsOwnFolder) {
    const std::string elsewhere = m_root / "elsewhere";
    fs::create_directories(elsewhere);
    publishSoftware("tavrik-0.2.1.zip", "tavrik", "release 0.2.1");
    // Prepared for the second run below; the first manifest does not mention it.
    write_file(m_site + "/tavrik-0.2.2.zip", "not a zip archive");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    // Calls runToEnd() directly, because runLauncher() would use the launcher folder as the
    // current directory. The first argument is the absolute path too, so nothing in the call is
    // relative to that folder.
    const RunResult run =
        runToEnd(inFolder(exe("launcher")), {inFolder(exe("launcher"))}, elsewhere,
                 m_root / "out-elsewhere.txt", m_root / "err-elsewhere.txt");

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_TRUE(fs::is_directory(inFolder(".temp")));
    // The output files of both runs lie beside this folder in m_root, so anything found in it was
    // put there by the launcher or the software.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "written into the current directory";
    EXPECT_EQ(run.err, "");

    // A failed unpacking keeps its zip in the launcher folder's .temp, not in the current one.
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 2, "tavrik-0.2.2.zip", {}}});
    // The first run recorded 0.2.1, so 0.2.2 makes the launcher download again. The output goes to
    // other files than before, which keeps both runs readable after a failure.
    const RunResult failed =
        runToEnd(inFolder(exe("launcher")), {inFolder(exe("launcher"))}, elsewhere,
                 m_root / "out-failed.txt", m_root / "err-failed.txt");
    EXPECT_EQ(failed.status, 255);
    EXPECT_TRUE(contains(failed.err, "Error: type=<3> data=<0.2.2>\n")) << failed.err;
    EXPECT_EQ(read_file(inFolder(".temp/tavrik-0.2.2.zip")), "not a zip archive");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// Unlike the unzip case above, this starts with no version file and looks at what remains
// afterwards: the zip stays, and no version file appears for a release that was never unpacked.
TEST_F(WorkflowTest, FailedExtractionLeavesTheZipInTemp) {
    write_file(m_site + "/tavrik-0.2.1.zip", "not a zip archive");
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});
    const RunResult run = runLauncher();
    EXPECT_EQ(run.status, 255);
    // Bytes that start with no entry may be a stub before one: the end tells.
    EXPECT_TRUE(
        contains(run.err, "Error[ZipStreamExtractor]: end of central directory record failed.\n"))
        << run.err;
    // The cause follows as a line of its own; the stage's line stays as it was.
    EXPECT_TRUE(contains(run.err, "Error[onError]: type=<3> cause: cannot read archive <" +
                                      inFolder(".temp/tavrik-0.2.1.zip") +
                                      "> (end of central directory record).\n"))
        << run.err;
    // The kept zip has the bytes the site sent, although unpacking had already failed on them.
    EXPECT_EQ(read_file(inFolder(".temp/tavrik-0.2.1.zip")), "not a zip archive");
    EXPECT_FALSE(fs::exists(inFolder("tavrik.version")));
}

} // namespace
} // namespace launcher_test
