// The staged rollout end to end: launcher folders with chosen install ids meet a release at
// rollout 0, 50 and 100, with the line installed at an older patch or not at all.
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

// Buckets for 0.2.1 (SHA-256 of id and version): "c" falls in 18, "high" in 96.
const char* const s_lowBucket = "c";
const char* const s_highBucket = "high";

// The texts of the lines of `err` that say a release is held back.
std::vector<std::string> heldBackLines(const std::string& err) {
    const std::string prefix = "Warning[chooseAndStart]: ";
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = err.find(prefix, at)) != std::string::npos;) {
        const std::size_t end = err.find('\n', at);
        const std::string text = err.substr(at + prefix.size(), end - at - prefix.size());
        if (contains(text, "held back"))
            lines.push_back(text);
        at = end;
    }
    return lines;
}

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
    // `rollout` is what the line says of the rollout: all of it ("50 %, this folder's bucket
    // 96"), or its start up to the bucket for any bucket.
    void expectHeldBack(const RunResult& run, const std::string& rollout) const {
        ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
        EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.0");
        EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 0}}));
        const std::vector<std::string> paths = requestedPaths();
        EXPECT_TRUE(std::none_of(paths.begin(), paths.end(),
                                 [](const std::string& path) { return contains(path, ".zip"); }));
        const std::vector<std::string> lines = heldBackLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        const std::string start = "0.2.1 is held back by the rollout (" + rollout;
        const std::string end = "): 0.2.0 starts.";
        EXPECT_EQ(lines[0].compare(0, start.size(), start), 0) << lines[0];
        EXPECT_TRUE(lines[0].size() > end.size() &&
                    lines[0].compare(lines[0].size() - end.size(), end.size(), end) == 0)
            << lines[0];
        if (rollout.back() != ' ') {
            EXPECT_EQ(lines[0], start + end);
        }
    }
};

struct RolloutCase {
    const char* name;
    const char* percent;
    const char* installId;
    unsigned bucket; // of the id for 0.2.1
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
        expectHeldBack(run, std::string(c.percent) + " %, this folder's bucket " +
                                std::to_string(c.bucket));
    // The id stays as it was.
    EXPECT_EQ(read_file(inFolder("install.id")), std::string(c.installId) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RolloutTableTest,
    ::testing::Values(
        RolloutCase{"ZeroHoldsBackALowBucket", "0", s_lowBucket, 18, true, false},
        RolloutCase{"ZeroWithNothingInstalledTakes", "0", s_lowBucket, 18, false, true},
        RolloutCase{"FiftyTakesALowBucket", "50", s_lowBucket, 18, true, true},
        RolloutCase{"FiftyHoldsBackAHighBucket", "50", s_highBucket, 96, true, false},
        RolloutCase{"FiftyWithNothingInstalledTakes", "50", s_highBucket, 96, false, true},
        RolloutCase{"HundredTakesAHighBucket", "100", s_highBucket, 96, true, true},
        RolloutCase{"HundredWithNothingInstalledTakes", "100", s_highBucket, 96, false, true}),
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
    expectHeldBack(run, "0 %, this folder's bucket ");
    const std::string id = read_file(inFolder("install.id"));
    EXPECT_EQ(id.size(), 33u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), 32u) << id;
    EXPECT_EQ(id.back(), '\n');

    fs::remove(inFolder("tavrik-0.2.x/started"));
    run = runLauncher();
    expectHeldBack(run, "0 %, this folder's bucket ");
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
    expectHeldBack(runLauncher(), "0 %, this folder's bucket 96");

    fs::remove(inFolder("tavrik-0.2.x/started"));
    publishRollout(" rollout=\"0\" rollout_since=\"2020-01-01T00:00:00Z\" rollout_per_day=\"100\"");
    expectTaken(runLauncher());
}

} // namespace
} // namespace launcher_test
