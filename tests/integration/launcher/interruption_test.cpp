// kill -9 at chosen points of a software install and of the self-update hand-over, with
// the real console launchers; the next start against a working server must end with the
// new install whole, recorded and started, and a launcher that is whole and runs.
#include "staged_fixture.h"

#include "platform/file_in_use.h"

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <cctype>
#include <chrono>
#include <csignal>

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::read_file;

namespace launcher_test {
namespace {

std::string caseName(const std::string& point) {
    std::string name = point;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

class InterruptedTest : public StagedTest {
protected:
    std::vector<std::string> tempNames() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(inFolder(".temp")))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

class SoftwareInterruption : public InterruptedTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(SoftwareInterruption, TheNextStartInstallsRecordsAndStartsTheNewPatch) {
    installOldLine();
    const Tree zip = publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishLine("tavrik-0.2.1.zip", 1);

    const RunResult killed = runStoppedAt(GetParam());
    ASSERT_EQ(killed.status, -SIGKILL) << killed.out << killed.err;
    ASSERT_EQ(starts(), "");

    const RunResult again = runLauncher();

    EXPECT_EQ(again.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << again.err;
    EXPECT_EQ(snapshot(line()), installedOver(zip));
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(starts(), "0.2.1\n");
    // No staging or set-aside folder is left; a zip left by the killed run (killed once it
    // was staged) is whole.
    for (const std::string& name : tempNames()) {
        EXPECT_EQ(name, "tavrik-0.2.1.zip");
        EXPECT_EQ(read_file(inFolder(".temp/" + name)), read_file(m_site + "/" + name));
    }
    EXPECT_EQ(again.err, "");
}

INSTANTIATE_TEST_SUITE_P(Points, SoftwareInterruption,
                         ::testing::Values("downloaded:100000", "unpacked:1", "unpacked:200000",
                                           "staged", "set-aside", "carry#1", "carried", "renamed",
                                           "marker-removed", "old-removed"),
                         [](const auto& info) { return caseName(info.param); });

// A zip fetched over several connections, killed while its parts are in flight: the next
// start fetches it again, whole, over several connections too.
TEST_F(InterruptedTest, ADownloadInPartsKilledMidwayIsFetchedWholeByTheNextStart) {
    installLauncher(CONSOLE_LAUNCHER_PARTS);
    installOldLine();
    test_support::ZipEntryOptions stored;
    stored.deflate = false;
    const Tree zip{
        {"tavrik", "#!/bin/sh\necho 0.2.1 >> ../starts.log\npwd > started.tmp && mv started.tmp "
                   "started\n"},
        {"data/payload.txt", "release 0.2.1"},
        {"data/big.bin", test_support::patternBytes(4 << 20, 11)},
    };
    test_support::ZipBuilder()
        .unixFile("tavrik", zip.at("tavrik"), 0755)
        .folder("data")
        .file("data/payload.txt", zip.at("data/payload.txt"))
        .file("data/big.bin", zip.at("data/big.bin"), stored)
        .write(m_site + "/tavrik-0.2.1.zip");
    publishLine("tavrik-0.2.1.zip", 1);

    const RunResult killed = runStoppedAt("downloaded:2000000");
    ASSERT_EQ(killed.status, -SIGKILL) << killed.out << killed.err;
    ASSERT_EQ(starts(), "");
    const auto ranged = [this] {
        std::size_t count = 0;
        for (const std::string& line : m_server->requests())
            count += line.find("/tavrik-0.2.1.zip 206 range=bytes=") != std::string::npos;
        return count;
    };
    const std::size_t rangedBefore = ranged();
    EXPECT_GE(rangedBefore, 1u) << "killed with parts in flight";

    const RunResult again = runLauncher();

    EXPECT_EQ(again.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << again.err;
    EXPECT_EQ(snapshot(line()), installedOver(zip));
    EXPECT_EQ(starts(), "0.2.1\n");
    EXPECT_EQ(again.err, "");
    EXPECT_GT(ranged(), rangedBefore + 1) << "fetched in parts again";
}

// The release's delete list travels in the staging marker: the start that completes an
// interrupted swap applies it, though the manifest it then reads no longer names it.
class DeleteListInterruption : public InterruptedTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(DeleteListInterruption, TheStartThatCompletesTheSwapAppliesIt) {
    installOldLine();
    const Tree zip = publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {"old-only.txt"}}});

    const RunResult killed = runStoppedAt(GetParam());
    ASSERT_EQ(killed.status, -SIGKILL) << killed.out << killed.err;
    publishLine("tavrik-0.2.1.zip", 1); // the same release, its delete list gone

    const RunResult again = runLauncher();

    EXPECT_EQ(again.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << again.err;
    Tree expected = installedOver(zip);
    expected.erase("old-only.txt");
    EXPECT_EQ(snapshot(line()), expected);
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(starts(), "0.2.1\n");
    EXPECT_EQ(again.err, "");
}

INSTANTIATE_TEST_SUITE_P(Points, DeleteListInterruption,
                         ::testing::Values("staged", "set-aside", "carried", "renamed"),
                         [](const auto& info) { return caseName(info.param); });

struct HandOverPoint {
    const char* point;
    bool inTheCopy; // the copy in "unziper" is killed, after the old launcher has quit
};

class HandOverInterruption : public InterruptedTest,
                             public ::testing::WithParamInterface<HandOverPoint> {};

TEST_P(HandOverInterruption, TheNextStartEndsWithTheNewLauncherWholeAndTheSoftwareStarted) {
    const HandOverPoint p = GetParam();
    test_support::ZipBuilder()
        .unixFile("launcher", read_file(CONSOLE_LAUNCHER_0_2_3), 0755)
        .file("launcher-notes.txt", "0.2.3")
        .file("resources/new.txt", "new")
        .write(m_site + "/launcher-0.2.3.zip");
    const Tree zip = publishRelease("tavrik-0.2.1.zip", "0.2.1");
    publishManifest("0.2.3", "launcher-0.2.3.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult killed = runStoppedAt(p.point);
    if (p.inTheCopy) {
        ASSERT_EQ(killed.status, 255) << killed.err;
        ASSERT_TRUE(eventually(
            [&] {
                return probeFileForUpdate(inFolder("unziper/launcher")).state !=
                       FileUpdateProbe::InUse;
            },
            60s));
    } else {
        ASSERT_EQ(killed.status, -SIGKILL) << killed.err;
    }
    ASSERT_EQ(starts(), "");

    const RunResult again = runLauncher();

    // The old launcher repairs the swap and hands over to the new one (status 0), or the
    // new one stands already and goes on as the console launcher does.
    EXPECT_TRUE(again.status == 0 || again.status == 255) << again.status;
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << again.err;
    EXPECT_EQ(read_file(inFolder("launcher")), read_file(CONSOLE_LAUNCHER_0_2_3));
    EXPECT_EQ(read_file(inFolder("launcher-notes.txt")), "0.2.3");
    EXPECT_EQ(read_file(inFolder("resources/new.txt")), "new");
    EXPECT_EQ(snapshot(line()), [&] {
        Tree expected = zip;
        expected["started"] = line() + "\n";
        return expected;
    }());
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(starts(), "0.2.1\n");
    ASSERT_TRUE(eventually(
        [&] { return probeFileForUpdate(inFolder("launcher")).state == FileUpdateProbe::Released; },
        60s));
    EXPECT_FALSE(fs::exists(inFolder("unziper")));
    EXPECT_FALSE(fs::exists(inFolder(".temp/stage-launcher")));
    EXPECT_FALSE(fs::exists(inFolder(".temp/old-launcher")));

    // The launcher that stands runs: current, it starts the software without a download.
    fs::remove(inFolder("tavrik-0.2.x/started"));
    const RunResult current = runLauncher();
    EXPECT_EQ(current.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << current.err;
    EXPECT_EQ(current.out.find("type=<1>"), std::string::npos) << current.out;
    EXPECT_EQ(starts(), "0.2.1\n0.2.1\n");
}

INSTANTIATE_TEST_SUITE_P(Points, HandOverInterruption,
                         ::testing::Values(HandOverPoint{"staged#1", false},
                                           HandOverPoint{"kept-aside", true},
                                           HandOverPoint{"replaced#1", true},
                                           HandOverPoint{"replaced#2", true},
                                           HandOverPoint{"stage-removed", true}),
                         [](const auto& info) { return caseName(info.param.point); });

} // namespace
} // namespace launcher_test
