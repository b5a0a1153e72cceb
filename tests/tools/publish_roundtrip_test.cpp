// Manifests written by tools/publish, read back with the launcher's own reader.

#include "tool_process.h"

#include "launcher/rollout.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "version/update_manifest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tuple>

namespace {

using test_support::TempDir;
using tools_test::runPublish;

// Ends with a slash; the tests expect each zip's URL to be this text followed directly by the
// zip's file name.
const std::string kBase = "https://127.0.0.1:8443/site/";

// GoogleTest makes a new fixture for each test, so every test starts with its own temporary folder
// and no manifest from another test.
class PublishRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        makeProgram(m_temp / "install/launcher");
        test_support::write_file(m_temp / "install/resources/fonts/msyh.ttf", "font");
    }

    // Returns void because ASSERT_EQ can only be used in such functions. chmod sets the exact
    // mode, whatever the umask. No test here starts the file, so a first line is content enough.
    static void makeProgram(const std::string& path) {
        test_support::write_file(path, "#!/bin/sh\n");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }

    // Publishes from a folder holding the key's program (or an install folder);
    // fails the test when the tool refuses.
    void publish(const std::string& kind, const std::string& key, const std::string& version,
                 const std::vector<std::string>& deletes = {},
                 const std::vector<std::string>& extra = {}) {
        // Software gets a build folder of its own per key, while launcher publishes share the
        // install folder that SetUp filled. The build folder stays after the call, and the refusal
        // test publishes from it again.
        const std::string from = m_temp / (kind == "software" ? "build-" + key : "install");
        std::vector<std::string> args{
            kind,     "--site", site(),       "--key", key, "--version=" + version,
            "--from", from,     "--base-url", kBase};
        if (kind == "software") {
            makeProgram(from + "/" + key);
            args.push_back("--known-keys=vantorium,other");
        }
        // One option per path, in the given order, because the tests compare the list read back
        // element by element.
        for (const std::string& path : deletes) {
            args.push_back("--delete=" + path);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        const test_support::ProcessResult result = runPublish(args);
        // A failed ASSERT leaves only this method, not the test that called it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE to stop there.
        ASSERT_EQ(result.status, 0) << result.output;
    }

    std::string site() const { return m_temp / "site"; }
    std::string manifestPath() const { return m_temp / "site/version_update_info.xml"; }

    TempDir m_temp{"tools-roundtrip"};
};

using Release = std::tuple<int, int, int, std::string, std::vector<std::string>>;

// Turns the releases into tuples, which can be compared as a whole list and printed on failure.
// Fields not copied here, such as the rollout, are not covered by that comparison.
std::vector<Release> asTuples(const std::vector<SoftwareRelease>& releases) {
    std::vector<Release> out;
    for (const SoftwareRelease& r : releases) {
        out.emplace_back(r.version.major, r.version.minor, r.version.patch, r.url, r.deleteFiles);
    }
    return out;
}

TEST_F(PublishRoundTrip, LauncherEntryReadsBackByteForByte) {
    // Texts that XML must escape, a blank and UTF-8 come back as they went in.
    const std::vector<std::string> deletes{"old.dll", "resources/old font.ttf", "a&b<c>\"d'.txt",
                                           "\xe6\x97\xa7/\xe6\x96\x87.txt"};
    ASSERT_NO_FATAL_FAILURE(publish("software", "vantorium", "0.2.4"));
    // Published first so that the next call has an entry of the same key to replace; "stale.txt"
    // must not survive into the final delete list.
    ASSERT_NO_FATAL_FAILURE(publish("launcher", "launcher0.2", "0.2.3", {"stale.txt"}));
    ASSERT_NO_FATAL_FAILURE(publish("launcher", "launcher0.2", "0.2.3-rc+1", deletes));

    UpdateManifest manifest;
    ASSERT_TRUE(manifest.readLauncher(manifestPath(), "launcher0.2"));
    EXPECT_EQ(manifest.launcherVersion, "0.2.3-rc+1");
    // The '+' is percent-encoded in the URL but stays as it is in the version text.
    EXPECT_EQ(manifest.launcherUrl, kBase + "launcher0.2-0.2.3-rc%2B1.zip");
    EXPECT_EQ(manifest.launcherDeleteFiles, deletes);
}

TEST_F(PublishRoundTrip, ReleasesReadBackOldestFirstWithOneEntryPerLine) {
    // The order is mixed on purpose, so the sorted result cannot come from the order of
    // publishing. 0.2.5 comes after 0.2.4 and takes its place, as both share major 0 and minor 2.
    // 0.10.1 tells numeric order from text order, which would put it before 0.2.5.
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> steps{
        {"vantorium", "0.3.0", {"cache/", "bin/old tool"}},
        {"other", "1.0.0", {}},
        {"vantorium", "255.255.255", {}},
        {"vantorium", "0.2.4", {"notes-0.2.3.txt"}},
        {"vantorium", "0.10.1", {}},
        {"vantorium", "0.0.0", {}},
        {"vantorium", "0.2.5", {"notes-0.2.4.txt"}},
    };
    ASSERT_NO_FATAL_FAILURE(publish("launcher", "launcher0.2", "0.2.2"));
    for (const auto& [key, version, deletes] : steps) {
        ASSERT_NO_FATAL_FAILURE(publish("software", key, version, deletes));
    }

    UpdateManifest manifest;
    ASSERT_TRUE(manifest.readReleases(manifestPath(), "vantorium"));
    const std::vector<Release> expected{
        {0, 0, 0, kBase + "vantorium-0.0.0.zip", {}},
        {0, 2, 5, kBase + "vantorium-0.2.5.zip", {"notes-0.2.4.txt"}},
        {0, 3, 0, kBase + "vantorium-0.3.0.zip", {"cache/", "bin/old tool"}},
        {0, 10, 1, kBase + "vantorium-0.10.1.zip", {}},
        {255, 255, 255, kBase + "vantorium-255.255.255.zip", {}},
    };
    // Comparing whole vectors checks order and count too: a leftover 0.2.4 entry would fail as
    // surely as a wrong URL.
    EXPECT_EQ(asTuples(manifest.releases), expected);

    // The launcher entry and the other key are still there, unmixed.
    ASSERT_TRUE(manifest.readLauncher(manifestPath(), "launcher0.2"));
    EXPECT_EQ(manifest.launcherVersion, "0.2.2");
    UpdateManifest other;
    ASSERT_TRUE(other.readReleases(manifestPath(), "other"));
    ASSERT_EQ(other.releases.size(), 1u);
    EXPECT_EQ(other.releases[0].url, kBase + "other-1.0.0.zip");
}

TEST_F(PublishRoundTrip, RefusedPublishLeavesAManifestTheLauncherStillReads) {
    ASSERT_NO_FATAL_FAILURE(publish("software", "vantorium", "0.2.4"));
    const std::string before = test_support::read_file(manifestPath());
    // Calls the tool directly, because publish() would fail the test on a status other than 0. The
    // patch number 256 is one above the 255 that another test publishes with success.
    const test_support::ProcessResult refused =
        runPublish({"software", "--site", site(), "--key", "vantorium", "--version", "0.2.256",
                    "--from", m_temp / "build-vantorium"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("nothing written"), std::string::npos) << refused.output;
    // Compares the whole file, so even a rewrite with the same meaning but other bytes counts as a
    // change.
    EXPECT_EQ(test_support::read_file(manifestPath()), before);

    UpdateManifest manifest;
    ASSERT_TRUE(manifest.readReleases(manifestPath(), "vantorium"));
    ASSERT_EQ(manifest.releases.size(), 1u);
    EXPECT_EQ(manifest.releases[0].version.patch, 4);
}

// What the tool writes for a rollout, the launcher reads as the same rule; a later rollout
// command too.
TEST_F(PublishRoundTrip, RolloutReadsBackAsTheSameRule) {
    ASSERT_NO_FATAL_FAILURE(
        publish("software", "vantorium", "0.2.5", {},
                {"--rollout", "10", "--per-day", "20", "--since", "2026-03-01T12:00:00Z"}));
    ASSERT_NO_FATAL_FAILURE(publish("software", "vantorium", "0.3.0", {}, {"--rollout", "5"}));
    UpdateManifest manifest;
    ASSERT_TRUE(manifest.readReleases(manifestPath(), "vantorium"));
    // Releases are read oldest first, so below index 0 is 0.2.5 and index 1 is 0.3.0.
    ASSERT_EQ(manifest.releases.size(), 2u);
    RolloutRule rule;
    Outcome<RolloutRefusal> read = parseRollout(manifest.releases[0].rollout, rule);
    ASSERT_TRUE(read) << read.cause();
    EXPECT_EQ(rule.percent, 10u);
    // 2026-03-01T12:00:00Z in seconds since 1970.
    EXPECT_EQ(rule.since, 1772366400);
    EXPECT_EQ(rule.perDay, 20u);
    read = parseRollout(manifest.releases[1].rollout, rule);
    ASSERT_TRUE(read) << read.cause();
    EXPECT_EQ(rule.percent, 5u);
    // The same `rule` object held 20 per day from the first release, so this also shows that
    // parsing does not keep the earlier value.
    EXPECT_EQ(rule.perDay, 0u);
    // No --since was given for 0.3.0, yet its rule has a start, and one later than the start given
    // for 0.2.5.
    EXPECT_GT(rule.since, 1772366400);

    // "vantorium-0.2" names the key with major and minor only, and the entry it changes is that of
    // 0.2.5.
    const test_support::ProcessResult changed =
        runPublish({"rollout", "vantorium-0.2", "--site", site(), "--to", "0"});
    ASSERT_EQ(changed.status, 0) << changed.output;
    UpdateManifest after;
    ASSERT_TRUE(after.readReleases(manifestPath(), "vantorium"));
    read = parseRollout(after.releases[0].rollout, rule);
    ASSERT_TRUE(read) << read.cause();
    EXPECT_EQ(rule.percent, 0u);
    // The 20 per day given at publishing is gone after the change; otherwise the share would grow
    // again from 0.
    EXPECT_EQ(rule.perDay, 0u);
    // 400 days after the start the share is still 0. With the former 20 per day, five days would
    // have been enough to reach 100.
    EXPECT_EQ(rolloutPercent(rule, rule.since + 400 * 86400), 0u);
}

} // namespace
