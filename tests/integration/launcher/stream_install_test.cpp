// A software install unpacks its zip into the staging folder while the zip still arrives,
// with the console launcher against the real HTTPS test server: entries stand before the
// last byte came, and only a whole, verified release is swapped in. A zip whose records
// lie, a hash that differs, a full disk or a kill -9 mid-stream never touch the live line.
#include "staged_fixture.h"

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/lying_zip.h"
#include "support/small_disk.h"
#include "support/text.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <stdexcept>

namespace fs = boost::filesystem;
using test_support::contains;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

const char* const s_zip = "tavrik-0.2.1.zip";

// The stub of 0.2.1, a small first entry and `restBytes` of stored data after it.
Tree publishLargeRelease(const std::string& zipPath, std::size_t restBytes) {
    test_support::ZipEntryOptions stored;
    stored.deflate = false;
    const Tree entries{
        {"first.txt", "the first entry"},
        {"tavrik", "#!/bin/sh\necho 0.2.1 >> ../starts.log\npwd > started.tmp && mv "
                   "started.tmp started\n"},
        {"data/rest.bin", test_support::patternBytes(restBytes, 11)},
    };
    test_support::ZipBuilder()
        .file("first.txt", entries.at("first.txt"))
        .unixFile("tavrik", entries.at("tavrik"), 0755)
        .file("data/rest.bin", entries.at("data/rest.bin"), stored)
        .write(zipPath);
    return entries;
}

class StreamInstallTest : public StagedTest {
protected:
    std::string stage() const { return inFolder(".temp/stage-tavrik-0.2.x"); }
    // installedOver for a release without "data/payload.txt": the old one is carried over.
    Tree largeOverOld(const Tree& zip) const {
        Tree tree = installedOver(zip);
        tree["data/payload.txt"] = "release 0.2.0";
        return tree;
    }
    std::unique_ptr<test_support::ChildProcess>
    startLauncher(const std::map<std::string, std::string>& env = {}) {
        test_support::ProcessOptions options = nextRunOptions();
        options.setEnv = env;
        m_lastErr = options.stderrPath;
        return std::make_unique<test_support::ChildProcess>(std::vector<std::string>{"./launcher"},
                                                            options);
    }
    std::string m_lastErr;
};

TEST_F(StreamInstallTest, EntriesStandInTheStageWhileTheRestStillArrives) {
    const Tree zip = publishLargeRelease(m_site + "/" + s_zip, 1536 * 1024);
    const std::uintmax_t zipSize = fs::file_size(m_site + "/" + s_zip);
    // About five seconds for the whole body.
    publishLine(std::string("_slow/300000/") + s_zip, 1);

    auto launcher = startLauncher();
    // An entry's file exists before its bytes are written: wait for the whole entry.
    const std::string first = stage() + "/first.txt";
    ASSERT_TRUE(
        eventually([&] { return fs::exists(first) && read_file(first) == "the first entry"; }, 60s))
        << "first.txt: " << (fs::exists(first) ? read_file(first) : "(none)") << "\n"
        << read_file(m_lastErr);
    // The first entry is unpacked while the zip in .temp/ is still short of its end.
    const std::string partial = inFolder(".temp/") + s_zip;
    boost::system::error_code ec;
    const std::uintmax_t arrived = fs::file_size(partial, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_LT(arrived, zipSize / 2);
    EXPECT_TRUE(launcher->running());
    EXPECT_FALSE(fs::exists(line())) << "the live line changes only by the swap";

    const std::optional<int> status = launcher->waitForExit(120s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << read_file(m_lastErr);
    Tree expected = zip;
    expected["started"] = line() + "\n";
    EXPECT_EQ(snapshot(line()), expected);
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{});
    // Only the download's progress: no unpacking popup after it.
    const std::string out = read_file(m_root / ("out-" + std::to_string(m_runs) + ".txt"));
    EXPECT_TRUE(contains(out, "onProgress: type=<2> data=<0.2.1>")) << out;
    EXPECT_FALSE(contains(out, "onProgress: type=<3>")) << out;
    EXPECT_EQ(read_file(m_lastErr), "");
}

// Where the first central directory record of an archive's bytes starts.
std::size_t firstCentralRecord(const std::string& bytes) {
    const std::size_t at = bytes.find(std::string("PK\x01\x02", 4));
    if (at == std::string::npos)
        throw std::runtime_error("no central directory record");
    return at;
}

class LyingArchiveTest : public StreamInstallTest,
                         public ::testing::WithParamInterface<RefusedArchive> {};

// The manifest's hash is the lying zip's own, so that the unpacking alone can refuse it.
TEST_P(LyingArchiveTest, IsRefusedByTheUnpackingAndNothingIsSwappedIn) {
    const RefusedArchive& c = GetParam();
    const Tree before = installOldLine();
    const Tree entries = publishRelease(s_zip, "0.2.1");
    c.make(m_site + "/" + s_zip, entries);
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, s_zip, {}, digestAttributes(s_zip)}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.err, "Error: type=<3> data=<0.2.1>\n")) << run.err;
    EXPECT_EQ(run.err.find("Error: type="), run.err.rfind("Error: type=")) << run.err;
    EXPECT_TRUE(contains(run.err, "Error[onError]: type=<3> cause: cannot read archive <" +
                                      inFolder(".temp/") + s_zip + "> (" + c.cause))
        << run.err;
    EXPECT_EQ(snapshot(line()), before);
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 0}}));
    EXPECT_EQ(starts(), "");
    // The staging folder is gone; the zip, whole and as the manifest names it, stays.
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{s_zip});
}

INSTANTIATE_TEST_SUITE_P(
    Archives, LyingArchiveTest,
    ::testing::Values(
        // Deflated data that inflates past the size both headers declare.
        RefusedArchive{
            "LocalHeaderUnderstatesTheSize",
            [](const std::string& zip, const Tree& entries) {
                test_support::writeLyingZip(
                    zip,
                    {{"tavrik", entries.at("tavrik"), entries.at("tavrik").size(), std::nullopt},
                     {"data/payload.txt", std::string(100000, 'x'), 1000, std::nullopt}});
            },
            "size check of entry <data/payload.txt>"},
        // The entries unpack well; the directory read last names another CRC for one.
        RefusedArchive{"CentralDirectoryDisagreesOnACrc",
                       [](const std::string& zip, const Tree&) {
                           std::string bytes = read_file(zip);
                           bytes[firstCentralRecord(bytes) + 16] ^= 0x5a;
                           write_file(zip, bytes);
                       },
                       "central directory check of entry <tavrik>"},
        // ... or another name.
        RefusedArchive{"CentralDirectoryDisagreesOnAName",
                       [](const std::string& zip, const Tree&) {
                           std::string bytes = read_file(zip);
                           bytes[firstCentralRecord(bytes) + 46] = 'T';
                           write_file(zip, bytes);
                       },
                       "central directory check of entry <Tavrik>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamInstallTest, AHashThatDiffersIsRefusedAfterTheStreamAndNothingIsSwappedIn) {
    const Tree before = installOldLine();
    publishRelease(s_zip, "0.2.1");
    const std::string zip = read_file(m_site + "/" + s_zip);
    std::string attributes = digestAttributes(s_zip);
    const std::size_t hex = attributes.find("sha256=\"") + 8;
    attributes[hex] = attributes[hex] == '0' ? '1' : '0';
    publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, s_zip, {}, attributes}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.err, "Error: type=<2> data=<0.2.1>\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "SHA-256 differs from the manifest's")) << run.err;
    EXPECT_EQ(snapshot(line()), before);
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 0}}));
    EXPECT_EQ(starts(), "");
    // Neither the unpacked release nor the zip that is not the manifest's stays.
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{});
}

// A cut body continues with a range request; the extractor goes on with the rest as if
// nothing happened. Without ranges the body comes whole and the unpacking starts over.
struct CutCase {
    const char* name;
    const char* prefix;
    const char* secondRequest; // how the second request of the zip is logged
};

class CutDownloadTest : public StreamInstallTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutDownloadTest, StillInstallsTheWholeRelease) {
    const CutCase& c = GetParam();
    installOldLine();
    const Tree zip = publishLargeRelease(m_site + "/" + s_zip, 512 * 1024);
    const std::string url = std::string(c.prefix) + s_zip;
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, url, {}, digestAttributes(s_zip)}});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    EXPECT_EQ(snapshot(line()), largeOverOld(zip));
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{});
    std::vector<std::string> zipRequests;
    for (const std::string& request : m_server->requests()) {
        if (contains(request, s_zip))
            zipRequests.push_back(request);
    }
    ASSERT_EQ(zipRequests.size(), 2u);
    EXPECT_TRUE(contains(zipRequests[1], c.secondRequest)) << zipRequests[1];
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutDownloadTest,
    ::testing::Values(CutCase{"Resumed", "_drop/300000/1/", "206 range=bytes=300000-"},
                      CutCase{"StartedOverWithoutRanges", "_drop/300000/1/_norange/", " 200"}),
    [](const auto& info) { return std::string(info.param.name); });

// The staging folder fills the disk while the zip still arrives: the install ends with the
// unpacking stage's error, the download is cut off, and neither staging folder nor partial
// zip stays. .temp/ is a small tmpfs of its own; the live line stays on the test's disk.
TEST_F(StreamInstallTest, AFullDiskEndsTheInstallWithTheUnpackingError) {
    if (!test_support::privateMountsWork())
        GTEST_SKIP() << "unshare -m is not possible here (needs root or user namespaces)";
    const Tree before = installOldLine();
    test_support::ZipEntryOptions stored;
    stored.deflate = false;
    test_support::ZipBuilder()
        .unixFile("tavrik", "#!/bin/sh\necho 0.2.1 >> ../starts.log\n", 0755)
        .file("data/zeros.bin", std::string(96 * 1024 * 1024, '\0'))
        .file("data/rest.bin", test_support::patternBytes(8 * 1024 * 1024, 3), stored)
        .write(m_site + "/" + s_zip);
    // Slow enough that the zeros fill the disk long before the rest has arrived.
    publishLine(std::string("_slow/2000000/") + s_zip, 1);
    const std::uint64_t zipBytes = fs::file_size(m_site + "/" + s_zip);
    fs::create_directories(inFolder(".temp"));
    const std::string after = m_root / "after.txt";

    const std::optional<int> result = test_support::runOnSmallDisk(
        inFolder(".temp"), zipBytes + (72u << 20), m_root / "disk-err.txt", [&] {
            const RunResult run = runLauncher();
            std::string names;
            for (const std::string& name : namesIn(inFolder(".temp")))
                names += name + "\n";
            write_file(after, names);
            write_file(m_root / "run-err.txt", run.err);
            return run.status;
        });

    ASSERT_TRUE(result);
    const std::string err = read_file(m_root / "run-err.txt");
    EXPECT_EQ(*result, 255) << read_file(m_root / "disk-err.txt") << err;
    EXPECT_TRUE(contains(err, "Error: type=<3> data=<0.2.1>\n")) << err;
    EXPECT_EQ(err.find("Error: type="), err.rfind("Error: type=")) << err;
    EXPECT_TRUE(contains(err, "Error[onError]: type=<3> cause: ")) << err;
    EXPECT_EQ(read_file(after), "") << "staging folder or partial zip left";
    EXPECT_EQ(snapshot(line()), before);
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 0}}));
    EXPECT_EQ(starts(), "");
}

// kill -9 while the zip streams in: the live line (or its absence) is as it was, and the
// next start installs the release whole.
struct KillCase {
    const char* name;
    bool oldLine;
};

class KilledMidStreamTest : public StreamInstallTest,
                            public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledMidStreamTest, TheNextStartRecoversAndInstallsWhole) {
    const KillCase& c = GetParam();
    const Tree before = c.oldLine ? installOldLine() : Tree();
    const Tree zip = publishLargeRelease(m_site + "/" + s_zip, 1024 * 1024);
    const std::uintmax_t zipSize = fs::file_size(m_site + "/" + s_zip);
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, std::string("_slow/400000/") + s_zip, {}}});

    // Killed by itself once the first 200000 bytes of the rest are unpacked.
    auto launcher = startLauncher({{"LAUNCHER_TEST_STOP_AT", "unpacked:200000"}});
    const std::optional<int> status = launcher->waitForExit(120s);
    ASSERT_TRUE(status);
    ASSERT_EQ(*status, -SIGKILL) << read_file(m_lastErr);
    EXPECT_LT(fs::file_size(inFolder(".temp/") + s_zip), zipSize) << "killed after the download";
    EXPECT_TRUE(fs::exists(stage() + "/first.txt"));
    EXPECT_EQ(snapshot(line()), before);

    publishLine(s_zip, 1);
    const RunResult again = runLauncher();

    EXPECT_EQ(again.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << again.err;
    Tree expected = c.oldLine ? largeOverOld(zip) : zip;
    expected["started"] = line() + "\n";
    EXPECT_EQ(snapshot(line()), expected);
    EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    EXPECT_EQ(starts(), "0.2.1\n");
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{});
    EXPECT_EQ(again.err, "");
}

INSTANTIATE_TEST_SUITE_P(Lines, KilledMidStreamTest,
                         ::testing::Values(KillCase{"OverAnInstalledLine", true},
                                           KillCase{"FirstInstall", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stage of many files left by kill -9 mid-unpack: the next start, with the installed line
// up to date, starts the software without waiting for the stage's removal, which goes on
// after (held here at its first step until the software has been seen to start).
TEST_F(StreamInstallTest, AnUnfinishedStageIsThrownAwayAfterTheSoftwareStarts) {
    installOldLine();
    test_support::ZipBuilder zip;
    zip.unixFile("tavrik", "#!/bin/sh\necho 0.2.1 >> ../starts.log\n", 0755);
    for (int i = 0; i < 600; ++i)
        zip.file("data/part-" + std::to_string(i) + ".bin", test_support::patternBytes(4096, i));
    zip.write(m_site + "/" + s_zip);
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, std::string("_slow/400000/") + s_zip, {}}});
    auto killed = startLauncher({{"LAUNCHER_TEST_STOP_AT", "unpacked:1500000"}});
    ASSERT_EQ(killed->waitForExit(120s), std::optional<int>(-SIGKILL)) << read_file(m_lastErr);
    const Tree left = snapshot(stage());
    ASSERT_GT(left.size(), 300u) << "the kill came too late";

    publishLine(s_zip, 0); // the installed patch: the start starts it at once
    const std::string release = m_root / "release-discard";
    auto launcher = startLauncher({{"LAUNCHER_TEST_HOLD_AT", "discard-begun:" + release}});
    ASSERT_TRUE(eventually([&] { return starts() == "0.2.0\n"; }, 60s)) << read_file(m_lastErr);
    // The software runs while what the kill left is still there, set aside whole.
    EXPECT_FALSE(fs::exists(stage()));
    EXPECT_EQ(snapshot(inFolder(".temp/discard-1")), left);
    EXPECT_TRUE(launcher->running());

    write_file(release, "");
    ASSERT_EQ(launcher->waitForExit(60s), std::optional<int>(255)) << read_file(m_lastErr);
    // Only the cut download stays, for a later update to resume.
    EXPECT_EQ(namesIn(inFolder(".temp")), std::vector<std::string>{s_zip});
    EXPECT_EQ(read_file(m_lastErr), "");
    EXPECT_EQ(starts(), "0.2.0\n");
}

} // namespace
} // namespace launcher_test
