// The staged rollout end to end: launcher folders with chosen install ids meet a release at
// rollout 0, 50 and 100, with the line installed at an older patch or not at all.
#include "workflow_fixture.h"

#include "support/files.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <regex>

namespace fs = boost::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Buckets for 0.2.1 (SHA-256 of id and version): "c" falls in 18, "high" in 96.
const char* const s_lowBucket = "c";
const char* const s_highBucket = "high";

class RolloutTest : public WorkflowTest {
protected:
    // The folder holds tavrik 0.2.0, recorded and with its program.
    void installOldPatch() const {
        write_file(inFolder("tavrik.version"), versionFile(0, 2, {{0, 2, 0}}));
        write_file(inFolder("tavrik-0.2.x/" + exe("tavrik")), stubProgram());
        fs::permissions(inFolder("tavrik-0.2.x/" + exe("tavrik")), fs::owner_all);
        write_file(inFolder("tavrik-0.2.x/data/payload.txt"), "release 0.2.0");
    }

    void publishRollout(const std::string& attributes) const {
        publishSoftware("tavrik-0.2.1.zip", "tavrik", "release 0.2.1");
        publishManifest("0.2.2", "launcher.zip",
                        {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}, attributes}});
    }

    // The run took 0.2.1, or (held back) started 0.2.0 without fetching anything but the
    // manifest, with one line that says so.
    void expectTaken(const RunResult& run) const {
        ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
        EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
        EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
        EXPECT_FALSE(contains(run.err, "held back")) << run.err;
    }
    void expectHeldBack(const RunResult& run) const {
        ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
        EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.0");
        EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 0}}));
        const std::vector<std::string> paths = requestedPaths();
        EXPECT_TRUE(std::none_of(paths.begin(), paths.end(),
                                 [](const std::string& path) { return contains(path, ".zip"); }));
        const std::regex line("Warning\\[chooseAndStart\\]: 0\\.2\\.1 is held back by the "
                              "rollout \\([0-9]+ %, this folder's bucket [0-9]+\\): 0\\.2\\.0 "
                              "starts\\.\n");
        const auto begin = std::sregex_iterator(run.err.begin(), run.err.end(), line);
        EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 1) << run.err;
    }
};

struct RolloutCase {
    const char* name;
    const char* percent;
    const char* installId;
    bool installed;
    bool taken;
};

std::ostream& operator<<(std::ostream& out, const RolloutCase& c) {
    return out << c.name;
}

class RolloutTableTest : public RolloutTest, public ::testing::WithParamInterface<RolloutCase> {};

TEST_P(RolloutTableTest, TakesTheReleaseOrKeepsTheInstalledPatch) {
    const RolloutCase& c = GetParam();
    write_file(inFolder("install.id"), std::string(c.installId) + "\n");
    if (c.installed)
        installOldPatch();
    publishRollout(std::string(" rollout=\"") + c.percent + "\"");

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    if (c.taken)
        expectTaken(run);
    else
        expectHeldBack(run);
    // The id stays as it was.
    EXPECT_EQ(read_file(inFolder("install.id")), std::string(c.installId) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RolloutTableTest,
    ::testing::Values(
        RolloutCase{"ZeroHoldsBackALowBucket", "0", s_lowBucket, true, false},
        RolloutCase{"ZeroWithNothingInstalledTakes", "0", s_lowBucket, false, true},
        RolloutCase{"FiftyTakesALowBucket", "50", s_lowBucket, true, true},
        RolloutCase{"FiftyHoldsBackAHighBucket", "50", s_highBucket, true, false},
        RolloutCase{"FiftyWithNothingInstalledTakes", "50", s_highBucket, false, true},
        RolloutCase{"HundredTakesAHighBucket", "100", s_highBucket, true, true},
        RolloutCase{"HundredWithNothingInstalledTakes", "100", s_highBucket, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder without an id makes one at the first staged release and keeps it: the second
// start decides with the same bucket. A manifest without a rollout makes none.
TEST_F(RolloutTest, TheIdIsMadeOnceWhenFirstNeededAndKept) {
    installOldPatch();
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 0, "tavrik-0.2.0.zip", {}}});
    RunResult run = runLauncher();
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    EXPECT_FALSE(fs::exists(inFolder("install.id")));

    fs::remove(inFolder("tavrik-0.2.x/started"));
    publishRollout(" rollout=\"0\"");
    run = runLauncher();
    expectHeldBack(run);
    const std::string id = read_file(inFolder("install.id"));
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}\n"))) << id;

    fs::remove(inFolder("tavrik-0.2.x/started"));
    run = runLauncher();
    expectHeldBack(run);
    EXPECT_EQ(read_file(inFolder("install.id")), id);
    // The id goes nowhere: no request names it.
    for (const std::string& path : requestedPaths())
        EXPECT_FALSE(contains(path, id.substr(0, 32))) << path;
}

// Malformed rollout attributes refuse the release at its download stage, as a malformed
// size does, whatever the folder's bucket: nothing is fetched but the manifest.
TEST_F(RolloutTest, MalformedRolloutRefusesTheRelease) {
    for (const char* attributes :
         {" rollout=\"50%\"", " rollout=\"101\"",
          " rollout=\"10\" rollout_since=\"2026-02-30T00:00:00Z\" rollout_per_day=\"5\"",
          " rollout=\"10\" rollout_per_day=\"5\"", " rollout_since=\"2026-01-01T00:00:00Z\""}) {
        publishRollout(attributes);
        const RunResult run = runLauncher();
        EXPECT_EQ(run.status, 255);
        EXPECT_TRUE(contains(run.err, "Error: type=<2> data=<0.2.1>\n")) << attributes << run.err;
        EXPECT_TRUE(contains(run.err, "Error[onError]: type=<2> cause: ")) << run.err;
        EXPECT_TRUE(contains(run.err, "rollout")) << run.err;
        EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x")));
    }
    EXPECT_EQ(requestedPaths(), std::vector<std::string>(5, "/version_update_info.xml"));
}

// The percentage grows by the day from rollout_since: at 0 % plus 100 per day, a release
// since yesterday reaches every folder; since tomorrow, none yet.
TEST_F(RolloutTest, PerDayGrowthCountsWholeDaysSinceTheStart) {
    write_file(inFolder("install.id"), std::string(s_highBucket) + "\n");
    installOldPatch();
    publishRollout(" rollout=\"0\" rollout_since=\"2099-01-01T00:00:00Z\" rollout_per_day=\"100\"");
    expectHeldBack(runLauncher());

    fs::remove(inFolder("tavrik-0.2.x/started"));
    publishRollout(" rollout=\"0\" rollout_since=\"2020-01-01T00:00:00Z\" rollout_per_day=\"100\"");
    expectTaken(runLauncher());
}

} // namespace
} // namespace launcher_test
