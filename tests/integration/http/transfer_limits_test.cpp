// The limits of a download (time, size, free space) and of an extraction (free space,
// declared sizes), against the vendor server's fault paths and small file systems.
#include "http/http_download.h"
#include "zip/zip_extract.h"

#include "transfer_fixture.h"

#include "support/eventually.h"
#include "support/lying_zip.h"
#include "support/small_disk.h"
#include "support/text.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <algorithm>

#include <boost/filesystem.hpp>

using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;
using test_support::contains;

namespace {

const std::string s_performFailed = "Error[asHttpDownload]: curl_easy_perform failed.\n";

// The failure line and the one after it that says why (checked in detail elsewhere).
void expectFailureLines(const std::string& err) {
    EXPECT_EQ(err.substr(0, s_performFailed.size()), s_performFailed) << err;
    EXPECT_NE(err.find("> attempt 11 of 11: ", s_performFailed.size()), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// Small values, so that eleven attempts take seconds; the launcher's own are larger.
// The connection's limit is short only where it is what a test is about: on a loaded
// machine a TLS handshake with the test server can take longer than a second.
TransferLimits shortLimits(long connectTimeoutSeconds = 30) {
    TransferLimits limits;
    limits.connectTimeoutSeconds = connectTimeoutSeconds;
    limits.lowSpeedBytesPerSecond = 1024;
    limits.lowSpeedSeconds = 1;
    return limits;
}

class TransferLimitsTest : public TransferTest {
protected:
    const std::string content = patternBytes(300000);
    void SetUp() override {
        write_file(site / "dir/file.bin", content);
        start();
    }
};

struct SlowCase {
    const char* name;
    const char* path; // below the server; empty: the silent port
    const char* cause;
    bool logged; // whether the server sees the requests
};

std::ostream& operator<<(std::ostream& out, const SlowCase& c) {
    return out << c.name;
}

class SlowServerTest : public TransferLimitsTest, public ::testing::WithParamInterface<SlowCase> {};

// A server that stalls, trickles or never answers the TLS hello ends each attempt at the
// request's limit, and the next attempt follows; after 11 the download fails and no file
// stays. Without the limits every one of these waits without end.
TEST_P(SlowServerTest, EachAttemptEndsAtTheLimit) {
    const SlowCase& c = GetParam();
    const std::string address = c.path[0] ? url(c.path) : server->silentUrl("dir/file.bin");
    DownloadRequest limited = request(address);
    limited.limits = shortLimits(c.logged ? 30 : 1);
    testing::internal::CaptureStderr();
    const TransferResult result = asHttpDownload(limited, {});
    expectFailureLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(result.kind, TransferFailure::Transfer);
    EXPECT_TRUE(contains(result.detail, c.cause)) << result.detail;
    if (c.logged) {
        EXPECT_EQ(requestsFor(c.path).size(), 11u);
    }
    EXPECT_FALSE(fs::exists(".temp/file.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SlowServerTest,
    ::testing::Values(SlowCase{"stall", "_stall/40/dir/file.bin", "too slow", true},
                      SlowCase{"trickle", "_trickle/dir/file.bin", "too slow", true},
                      SlowCase{"silentTls", "", "connection timeout", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A body that comes faster than the low-speed limit but not within the deadline ends each
// attempt at the deadline.
TEST_F(TransferLimitsTest, ABodyPastItsDeadlineEndsTheAttempt) {
    DownloadRequest limited = request(url("_slow/4000/dir/file.bin"));
    limited.limits = shortLimits();
    limited.limits.deadlineSeconds = 1;
    testing::internal::CaptureStderr();
    const TransferResult result = asHttpDownload(limited, {});
    expectFailureLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(result.kind, TransferFailure::Transfer);
    EXPECT_TRUE(contains(result.detail, "timed out")) << result.detail;
    EXPECT_FALSE(fs::exists(".temp/file.bin"));
}

// The server down for a second (restarted on its port): the spaced attempts outlast it and
// the download succeeds. Retried at once, all eleven would fail within milliseconds.
TEST_F(TransferLimitsTest, AServerDownForASecondIsOutlasted) {
    const int port = server->port();
    DownloadRequest spaced = request(url("dir/file.bin"));
    spaced.limits = shortLimits();
    spaced.limits.retryBaseMilliseconds = 250;
    server.reset();
    std::promise<TransferResult> done;
    std::future<TransferResult> result = done.get_future();
    std::thread download([&] { done.set_value(asHttpDownload(spaced, {})); });
    // The scenario itself: down for a second, then serving again on the same port. Another
    // program's connection may hold that port for a moment meanwhile (it is free for anyone
    // while the server is down), so the server's start is tried until it listens there.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string refused;
    const bool restarted = test_support::eventually(
        [&] {
            try {
                server = std::make_unique<test_support::VendorServer>(site.path(), port);
                return true;
            } catch (const std::exception& error) {
                refused = error.what();
                return false;
            }
        },
        std::chrono::seconds(30));
    const bool ended = result.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    download.join();
    ASSERT_TRUE(restarted) << "the server did not start again on port " << port << ": " << refused;
    ASSERT_TRUE(ended) << "the download did not end";
    const TransferResult got = result.get();
    ASSERT_TRUE(got) << got.cause();
    EXPECT_EQ(read_file(".temp/file.bin"), content);
}

// A server that stalls once and then serves: the second attempt brings the whole file.
TEST_F(TransferLimitsTest, AStallOnceCostsOneAttempt) {
    DownloadRequest limited = request(url("_stall_once/40/dir/file.bin"));
    limited.limits = shortLimits();
    const TransferResult result = asHttpDownload(limited, {});
    ASSERT_TRUE(result) << result.cause();
    EXPECT_EQ(read_file(".temp/file.bin"), content);
    EXPECT_EQ(requestsFor("_stall_once/40/dir/file.bin").size(), 2u);
}

struct SizeCase {
    const char* name;
    const char* path;
    const char* cause;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c) {
    return out << c.name;
}

class SizeLimitTest : public TransferLimitsTest, public ::testing::WithParamInterface<SizeCase> {};

// A body past the request's size ends each attempt: refused from its length when it has
// one, else cut off once it passes the limit (an endless one too); no file stays.
TEST_P(SizeLimitTest, ABodyPastTheLimitEndsEachAttempt) {
    const SizeCase& c = GetParam();
    DownloadRequest limited = request(url(c.path));
    limited.limits.maxBytes = 100000;
    testing::internal::CaptureStderr();
    const TransferResult result = asHttpDownload(limited, {});
    expectFailureLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(result.kind, TransferFailure::Transfer);
    EXPECT_TRUE(contains(result.detail, c.cause)) << result.detail;
    EXPECT_EQ(requestsFor(c.path).size(), 11u);
    EXPECT_FALSE(fs::exists(".temp/file.bin"));
}

INSTANTIATE_TEST_SUITE_P(Bodies, SizeLimitTest,
                         ::testing::Values(SizeCase{"withLength", "dir/file.bin",
                                                    "Maximum file size exceeded"},
                                           SizeCase{"withoutLength", "_nolength/dir/file.bin",
                                                    "body larger than 100000 bytes"},
                                           SizeCase{"endless", "_endless/dir/file.bin",
                                                    "body larger than 100000 bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a child on a small disk found, written where the test can read it.
struct ChildReport {
    std::string path;
    void write(const std::string& text) const { write_file(path, text); }
    std::string read() const { return fs::exists(path) ? read_file(path) : "(no report)"; }
};

struct SpaceCase {
    const char* name;
    const char* path;
};

std::ostream& operator<<(std::ostream& out, const SpaceCase& c) {
    return out << c.name;
}

class FreeSpaceDownloadTest : public TransferLimitsTest,
                              public ::testing::WithParamInterface<SpaceCase> {
protected:
    void SetUp() override {
        write_file(site / "dir/big.bin", patternBytes(20 << 20, 7));
        TransferLimitsTest::SetUp();
    }
};

// On a 24 MiB disk that must keep 8 MiB free, a 20 MiB body (with or without a length) or
// an endless one ends each attempt before the margin is reached; a 300 kB file still comes.
TEST_P(FreeSpaceDownloadTest, AnAttemptEndsBeforeTheMarginIsReached) {
    const SpaceCase& c = GetParam();
    const std::string disk = work / "disk";
    const ChildReport report{work / "report.txt"};
    const std::string big = url(c.path);
    const std::string small = url("dir/file.bin");
    const std::optional<int> status =
        test_support::runOnSmallDisk(disk, 24 << 20, work / "child-stderr", [&] {
            DownloadRequest request = this->request(big, disk + "/.temp/");
            request.limits.minFreeBytes = 8 << 20;
            const TransferResult failed = asHttpDownload(request, {});
            const bool left = fs::exists(disk + "/.temp/big.bin");
            request.url = small;
            const TransferResult fits = asHttpDownload(request, {});
            report.write(failed.detail + "\n" + (left ? "left" : "gone") + "\n" +
                         (fits ? read_file(disk + "/.temp/file.bin") == content ? "whole" : "other"
                               : fits.cause()));
            return failed ? 1 : 0;
        });
    if (!status)
        GTEST_SKIP() << "no private mount namespace here (needs root or user namespaces)";
    EXPECT_EQ(*status, 0) << "the download succeeded on a disk that cannot take it";
    EXPECT_EQ(report.read(), "free space of <" + disk + "/.temp> below 8388608 bytes\ngone\nwhole");
    expectFailureLines(read_file(work / "child-stderr"));
    EXPECT_EQ(requestsFor(c.path).size(), 11u);
}

INSTANTIATE_TEST_SUITE_P(Bodies, FreeSpaceDownloadTest,
                         ::testing::Values(SpaceCase{"withLength", "dir/big.bin"},
                                           SpaceCase{"withoutLength", "_nolength/dir/big.bin"},
                                           SpaceCase{"endless", "_endless/dir/big.bin"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ExtractLimitsTest : public ::testing::Test {
protected:
    test_support::TempDir dir{"extract-limits"};
    const std::string zip = dir / "archive.zip";
    const std::string out = dir / "out";
};

struct LieCase {
    const char* name;
    std::string content;
    std::uint64_t declared;
};

std::ostream& operator<<(std::ostream& out, const LieCase& c) {
    return out << c.name;
}

class DeclaredSizeTest : public ExtractLimitsTest, public ::testing::WithParamInterface<LieCase> {};

// An entry whose data inflates to more or less than it declares ends the unpacking, even
// when its CRC matches the declared part: nothing past the declared size is written, and
// nothing after it is unpacked (the caller removes the folder).
TEST_P(DeclaredSizeTest, ContentOtherThanDeclaredFailsTheEntry) {
    const LieCase& c = GetParam();
    test_support::writeLyingZip(zip, {{"before.txt", "before", 6, std::nullopt},
                                      {"bomb.bin", c.content, c.declared, std::nullopt},
                                      {"after.txt", "after", 5, std::nullopt}});
    testing::internal::CaptureStderr();
    const TransferResult result = ExtractZip(zip, out, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error[ZipStreamExtractor]: size check of entry <bomb.bin> failed.\n");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.detail, "size check of entry <bomb.bin>");
    EXPECT_FALSE(fs::exists(out + "/bomb.bin") && fs::file_size(out + "/bomb.bin") > c.declared)
        << "more than declared was written";
    EXPECT_EQ(read_file(out + "/before.txt"), "before");
    EXPECT_FALSE(fs::exists(out + "/after.txt"));
}

INSTANTIATE_TEST_SUITE_P(Lies, DeclaredSizeTest,
                         ::testing::Values(LieCase{"inflatesPastItsSize",
                                                   std::string(4 << 20, '\0'), 65536},
                                           LieCase{"endsBeforeItsSize", patternBytes(1000), 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The honest twin of the cases above comes out whole.
TEST_F(ExtractLimitsTest, TruthfulSizesUnpack) {
    const std::string zeros(1 << 20, '\0');
    test_support::writeLyingZip(zip, {{"zeros.bin", zeros, zeros.size(), std::nullopt}});
    ASSERT_TRUE(ExtractZip(zip, out, {}));
    EXPECT_EQ(read_file(out + "/zeros.bin"), zeros);
}

struct FitCase {
    const char* name;
    std::uint64_t declared; // of the second entry; the first is small and honest
    std::uint64_t keepFree;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) {
    return out << c.name;
}

class FreeSpaceExtractTest : public ExtractLimitsTest,
                             public ::testing::WithParamInterface<FitCase> {};

// On an 8 MiB disk, an archive whose declared sizes do not fit (16 GiB, or 6 MiB when 4 MiB
// must stay free) unpacks nothing at all, not even its first honest entry.
TEST_P(FreeSpaceExtractTest, DeclaredSizesBeyondTheFreeSpaceUnpackNothing) {
    const FitCase& c = GetParam();
    test_support::writeLyingZip(zip, {{"first.txt", "first", 5, std::nullopt},
                                      {"big.bin", std::string(1000, 'x'), c.declared, 0}});
    const std::string disk = dir / "disk";
    const ChildReport report{dir / "report.txt"};
    const std::optional<int> status =
        test_support::runOnSmallDisk(disk, 8 << 20, dir / "child-stderr", [&] {
            const TransferResult result = ExtractZip(zip, disk + "/stage", {}, c.keepFree);
            report.write(std::to_string(static_cast<int>(result.kind)) + " " +
                         (fs::exists(disk + "/stage") ? "made" : "untouched"));
            return result ? 1 : 0;
        });
    if (!status)
        GTEST_SKIP() << "no private mount namespace here (needs root or user namespaces)";
    EXPECT_EQ(*status, 0) << "unpacked although it cannot fit";
    EXPECT_EQ(report.read(),
              std::to_string(static_cast<int>(TransferFailure::Space)) + " untouched");
    EXPECT_EQ(read_file(dir / "child-stderr"),
              "Error[ExtractZip]: free space check of <" + disk + "/stage> failed.\n");
}

INSTANTIATE_TEST_SUITE_P(Archives, FreeSpaceExtractTest,
                         ::testing::Values(FitCase{"sixteenGiB", 16ull << 30, 0},
                                           FitCase{"pastTheMargin", 6 << 20, 4 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
