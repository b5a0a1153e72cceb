// The update plan as tables: whether the manifest's launcher replaces the running one, and
// what the workflow does for a manifest, a version file, a requested line and the lines
// whose executable is on disk, without a server or a disk.
#include "launcher/update_plan.h"

#include "launcher/rollout.h"

#include <gtest/gtest.h>

namespace {

// Leaving out the patch gives 0, so v(0, 2) serves to name a line and v(0, 2, 5) a release of it.
// The fields hold 8 bits, so an argument above 255 would wrap: 256 becomes 0.
VersionNumber v(unsigned major, unsigned minor, unsigned patch = 0) {
    VersionNumber version;
    version.major = static_cast<std::uint8_t>(major);
    version.minor = static_cast<std::uint8_t>(minor);
    version.patch = static_cast<std::uint8_t>(patch);
    return version;
}

// Sets just the two fields the tables depend on; an empty url stands for a release that cannot be
// downloaded.
SoftwareRelease release(VersionNumber version, const char* url) {
    SoftwareRelease made;
    made.version = version;
    made.url = url;
    return made;
}

// Byte for byte: an older or empty text also means another launcher.
TEST(PlanLauncherTest, AnotherLauncherVersionIsFetchedTheRunningOneIsNot) {
    UpdateManifest manifest;
    manifest.launcherUrl = "https://x/launcher.zip";
    manifest.launcherMirrors = {"https://m1/launcher.zip", "https://m2/launcher.zip"};
    manifest.launcherArchive.size = "1234";
    manifest.releases = {release(v(0, 2, 5), "https://x/s-0.2.5.zip")};
    for (const char* announced : {"0.2.3", "0.2.1", "", "0.2.2 ", "0.2.20"}) {
        SCOPED_TRACE(announced);
        manifest.launcherVersion = announced;
        const std::optional<LauncherUpdate> update = planLauncher(manifest, "0.2.2");
        ASSERT_TRUE(update.has_value());
        EXPECT_EQ(update->url, manifest.launcherUrl);
        EXPECT_EQ(update->mirrors, manifest.launcherMirrors);
        EXPECT_EQ(update->version, announced);
        EXPECT_EQ(update->archive.size, manifest.launcherArchive.size);
    }
    manifest.launcherVersion = "0.2.2";
    EXPECT_FALSE(planLauncher(manifest, "0.2.2").has_value());
}

struct PlanCase {
    const char* name;
    std::vector<SoftwareRelease> releases;
    VersionNumber latestOpen;
    std::vector<VersionNumber> installed;
    std::optional<RequestedLine> requested;
    UpdateAction action;
    const char* url; // of the release to start or install
    // Lines whose executable is on disk; by default every installed line.
    std::optional<std::vector<VersionNumber>> onDisk = std::nullopt;
};

// Lets a failing row print its name instead of its bytes; GoogleTest finds it through the
// namespace of PlanCase.
std::ostream& operator<<(std::ostream& out, const PlanCase& c) {
    return out << c.name;
}

class PlanSoftwareTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanSoftwareTest, DecidesWhatToDo) {
    const PlanCase& c = GetParam();
    UpdateManifest manifest;
    manifest.releases = c.releases;
    LocalVersionRecord record;
    record.latestOpen = c.latestOpen;
    record.software = c.installed;

    const UpdatePlan plan =
        planSoftware(manifest, record, c.requested, c.onDisk.value_or(c.installed));
    EXPECT_EQ(plan.action, c.action);
    switch (c.action) {
    case UpdateAction::Start:
    case UpdateAction::Install:
        EXPECT_EQ(plan.release.url, c.url);
        break;
    case UpdateAction::Nothing:
        break;
    }
}

// The order matters: 0.2.5 must stay last, because rows whose wanted line is not published expect
// the last release.
const std::vector<SoftwareRelease> s_two = {release(v(0, 1, 4), "https://x/s-0.1.4.zip"),
                                            release(v(0, 2, 5), "https://x/s-0.2.5.zip")};

INSTANTIATE_TEST_SUITE_P(
    Table, PlanSoftwareTest,
    ::testing::Values(PlanCase{"SamePatchStarts",
                               s_two,
                               v(0, 2),
                               {v(0, 2, 5)},
                               std::nullopt,
                               UpdateAction::Start,
                               "https://x/s-0.2.5.zip"},
                      PlanCase{"OtherPatchInstalls",
                               s_two,
                               v(0, 2),
                               {v(0, 2, 3)},
                               std::nullopt,
                               UpdateAction::Install,
                               "https://x/s-0.2.5.zip"},
                      // A higher installed patch is replaced by the published one too.
                      PlanCase{"HigherPatchInstalls",
                               s_two,
                               v(0, 2),
                               {v(0, 2, 9)},
                               std::nullopt,
                               UpdateAction::Install,
                               "https://x/s-0.2.5.zip"},
                      PlanCase{"NotInstalledInstalls",
                               s_two,
                               v(0, 1),
                               {},
                               std::nullopt,
                               UpdateAction::Install,
                               "https://x/s-0.1.4.zip"},
                      // No record: line 0.0 at patch 0, which a published 0.0.0 already is,
                      // when its executable is there.
                      PlanCase{"PatchZeroWithoutRecordStarts",
                               {release(v(0, 0, 0), "https://x/s-0.0.0.zip")},
                               v(0, 0),
                               {},
                               std::nullopt,
                               UpdateAction::Start,
                               "https://x/s-0.0.0.zip",
                               std::vector<VersionNumber>{v(0, 0, 0)}},
                      // A missing executable is installed, never "started".
                      PlanCase{"PatchZeroWithoutRecordNotOnDiskInstalls",
                               {release(v(0, 0, 0), "https://x/s-0.0.0.zip")},
                               v(0, 0),
                               {},
                               std::nullopt,
                               UpdateAction::Install,
                               "https://x/s-0.0.0.zip",
                               std::vector<VersionNumber>{}},
                      PlanCase{"RequestedPatchZeroLineNotOnDiskInstalls",
                               {release(v(0, 1, 4), "https://x/s-0.1.4.zip"),
                                release(v(0, 2, 0), "https://x/s-0.2.0.zip")},
                               v(0, 1),
                               {v(0, 1, 4)},
                               RequestedLine{"s", v(0, 2)},
                               UpdateAction::Install,
                               "https://x/s-0.2.0.zip"},
                      PlanCase{"RecordedLineWhoseExecutableIsGoneInstalls",
                               s_two,
                               v(0, 2),
                               {v(0, 2, 5)},
                               std::nullopt,
                               UpdateAction::Install,
                               "https://x/s-0.2.5.zip",
                               std::vector<VersionNumber>{v(0, 1, 4)}},
                      PlanCase{"RequestedLineWins",
                               s_two,
                               v(0, 2),
                               {v(0, 2, 5), v(0, 1, 4)},
                               RequestedLine{"s", v(0, 1)},
                               UpdateAction::Start,
                               "https://x/s-0.1.4.zip"},
                      PlanCase{"UnpublishedLineTakesTheLast",
                               s_two,
                               v(0, 9),
                               {},
                               std::nullopt,
                               UpdateAction::Install,
                               "https://x/s-0.2.5.zip"},
                      PlanCase{"UnpublishedRequestTakesTheLast",
                               s_two,
                               v(0, 1),
                               {v(0, 1, 4)},
                               RequestedLine{"s", v(3, 3)},
                               UpdateAction::Install,
                               "https://x/s-0.2.5.zip"},
                      PlanCase{"NoReleasesDoesNothing",
                               {},
                               v(0, 2),
                               {v(0, 2, 5)},
                               std::nullopt,
                               UpdateAction::Nothing,
                               ""},
                      PlanCase{"ReleaseWithoutUrlDoesNothing",
                               {release(v(0, 2, 6), "")},
                               v(0, 2),
                               {v(0, 2, 5)},
                               std::nullopt,
                               UpdateAction::Nothing,
                               ""},
                      PlanCase{"LastWithoutUrlDoesNothing",
                               {release(v(1, 2), "x"), release(v(1, 3), "")},
                               v(0, 2),
                               {},
                               std::nullopt,
                               UpdateAction::Nothing,
                               ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The software part alone never asks for a self-update: installOrStart runs after the
// launcher was found current.
TEST(PlanSoftwareTest, IgnoresTheLauncherEntry) {
    UpdateManifest manifest;
    // Differs from any launcher version used in these tests. planSoftware is not given the running
    // version, so it has nothing to compare this with.
    manifest.launcherVersion = "9.9.9";
    manifest.releases = s_two;
    LocalVersionRecord record;
    record.latestOpen = v(0, 2);
    // Matches the published 0.2.5 and is also passed below as the list of lines on disk, so both
    // conditions for Start hold.
    record.software = {v(0, 2, 5)};
    EXPECT_EQ(planSoftware(manifest, record, std::nullopt, record.software).action,
              UpdateAction::Start);
}

// The staged rollout in the plan. Buckets for 0.2.6 (launcher/rollout.h): "low" 1,
// "b" 14, "e" 66, "folder-2" 96; a rollout of 50 takes the first two and holds back the others.
struct RolloutCase {
    const char* name;
    const char* percent; // rollout=, or null for none
    const char* installId;
    std::vector<VersionNumber> installed; // recorded and on disk
    UpdateAction action;
    unsigned startsPatch; // of the release planned
    bool heldBack;
    const char* perDay = nullptr; // with rollout_since 2026-03-01T12:00:00Z
    std::int64_t now = 1772366400;
};

std::ostream& operator<<(std::ostream& out, const RolloutCase& c) {
    return out << c.name;
}

class PlanRolloutTest : public ::testing::TestWithParam<RolloutCase> {};

TEST_P(PlanRolloutTest, TakesHoldsBackOrInstallsAnyway) {
    const RolloutCase& c = GetParam();
    SoftwareRelease staged = release(v(0, 2, 6), "https://x/s-0.2.6.zip");
    if (c.percent)
        staged.rollout.percent = c.percent;
    if (c.perDay) {
        staged.rollout.since = "2026-03-01T12:00:00Z";
        staged.rollout.perDay = c.perDay;
    }
    UpdateManifest manifest;
    manifest.releases = {release(v(0, 1, 4), "https://x/s-0.1.4.zip"), staged};
    LocalVersionRecord record;
    record.latestOpen = v(0, 2);
    record.software = c.installed;

    const UpdatePlan plan =
        planSoftware(manifest, record, std::nullopt, c.installed, {c.installId, c.now});
    EXPECT_EQ(plan.action, c.action);
    EXPECT_TRUE(plan.refusal.empty()) << plan.refusal;
    EXPECT_EQ(plan.release.version.patch, c.startsPatch);
    EXPECT_TRUE(sameLine(plan.release.version, v(0, 2)));
    ASSERT_EQ(plan.heldBack.has_value(), c.heldBack);
    if (c.heldBack) {
        EXPECT_EQ(versionText(plan.heldBack->published), "0.2.6");
        EXPECT_EQ(plan.heldBack->bucket, rolloutBucket(c.installId, "0.2.6"));
    }
}

const std::vector<VersionNumber> s_at025 = {v(0, 2, 5)};

INSTANTIATE_TEST_SUITE_P(
    Table, PlanRolloutTest,
    ::testing::Values(
        RolloutCase{"NoRollout", nullptr, "folder-2", s_at025, UpdateAction::Install, 6, false},
        RolloutCase{"ZeroHoldsBack", "0", "low", s_at025, UpdateAction::Start, 5, true},
        RolloutCase{"FiftyTakesALowBucket", "50", "b", s_at025, UpdateAction::Install, 6, false},
        RolloutCase{"FiftyHoldsBackAHighBucket", "50", "e", s_at025, UpdateAction::Start, 5, true},
        RolloutCase{"HundredTakesEvery", "100", "folder-2", s_at025, UpdateAction::Install, 6,
                    false},
        RolloutCase{"ZeroNothingInstalledTakes", "0", "low", {}, UpdateAction::Install, 6, false},
        RolloutCase{"FiftyNothingInstalledTakes", "50", "e", {}, UpdateAction::Install, 6, false},
        RolloutCase{
            "HundredNothingInstalledTakes", "100", "e", {}, UpdateAction::Install, 6, false},
        RolloutCase{
            "OtherLineInstalledTakes", "0", "low", {v(0, 1, 4)}, UpdateAction::Install, 6, false},
        RolloutCase{"SamePatchStarts", "0", "low", {v(0, 2, 6)}, UpdateAction::Start, 6, false},
        // 30 + 20 per day: 66 is held back for one day, taken after two.
        RolloutCase{"GrownOneDayHolds", "30", "e", s_at025, UpdateAction::Start, 5, true, "20",
                    1772366400 + 86400},
        RolloutCase{"GrownTwoDaysTakes", "30", "e", s_at025, UpdateAction::Install, 6, false, "20",
                    1772366400 + 2 * 86400}),
    [](const auto& info) { return std::string(info.param.name); });

// A release whose rollout attributes are malformed is refused where it would be fetched,
// whether or not the folder's bucket would take it; its line at that patch still starts.
TEST(PlanRolloutTest, MalformedRolloutIsRefusedWhereItWouldInstall) {
    SoftwareRelease staged = release(v(0, 2, 6), "https://x/s-0.2.6.zip");
    staged.rollout.percent = "150";
    UpdateManifest manifest;
    manifest.releases = {staged};
    LocalVersionRecord record;
    record.latestOpen = v(0, 2);
    for (const std::vector<VersionNumber>& installed :
         {std::vector<VersionNumber>{}, std::vector<VersionNumber>{v(0, 2, 5)}}) {
        record.software = installed;
        const UpdatePlan plan = planSoftware(manifest, record, std::nullopt, installed, {"b", 0});
        EXPECT_EQ(plan.action, UpdateAction::Install);
        EXPECT_NE(plan.refusal.find("rollout \"150\""), std::string::npos) << plan.refusal;
        EXPECT_FALSE(plan.heldBack);
    }
    record.software = {v(0, 2, 6)};
    const UpdatePlan current = planSoftware(manifest, record, std::nullopt, record.software);
    EXPECT_EQ(current.action, UpdateAction::Start);
    EXPECT_TRUE(current.refusal.empty());
}

} // namespace
