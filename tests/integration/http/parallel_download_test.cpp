// asHttpDownload fetching a large body over several connections against the HTTPS vendor
// server: the parts after the first come as ranges with If-Range, the tap sees the bytes in
// file order, and every answer that is not the asked bytes of the same file sends the rest
// over one connection with one warning, never into the file.
#include "http/http_download.h"

#include "collecting_tap.h"
#include "resume_fixture.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using test_support::count;
using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;

namespace {

using namespace resume_test;

constexpr std::size_t s_bigSize = 3 << 20;
constexpr std::uint64_t s_part = 256 << 10; // ParallelParts' part at this size, 4 connections

// "bytes=A-B": A and B; false for anything else.
bool span(const std::string& range, std::uint64_t& first, std::uint64_t& last) {
    const std::size_t dash = range.find('-');
    if (range.rfind("bytes=", 0) != 0 || dash == std::string::npos || dash + 1 >= range.size())
        return false;
    first = std::stoull(range.substr(6, dash - 6));
    last = std::stoull(range.substr(dash + 1));
    return true;
}

class ParallelDownloadTest : public TransferTest {
protected:
    const std::string content = patternBytes(s_bigSize);
    const std::string changed = patternBytes(s_bigSize, 777);

    void SetUp() override {
        write_file(site / "dir/big.bin", content);
        write_file(site / "dir/big.bin.next", changed);
        start();
    }

    struct Fetched {
        TransferResult result;
        std::string file; // empty when none is left
        std::string errors;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    };

    Fetched fetch(const std::string& path, const std::shared_ptr<CollectingTap>& tap,
                  unsigned connections = 4) {
        DownloadRequest ask = request(url(path));
        ask.connections = connections;
        ask.splitMinBytes = 1 << 20;
        ask.tap = tap;
        Fetched got;
        testing::internal::CaptureStderr();
        got.result = asHttpDownload(ask, [&got](std::uint64_t now, std::uint64_t total) {
            got.progress.emplace_back(now, total);
        });
        got.errors = testing::internal::GetCapturedStderr();
        if (fs::exists(".temp/big.bin"))
            got.file = read_file(".temp/big.bin");
        return got;
    }

    std::vector<Served> served(const std::string& path) const {
        return parseServed(requestsFor(path));
    }
};

TEST_F(ParallelDownloadTest, ALargeFileComesInPartsOverSeveralConnections) {
    auto tap = std::make_shared<CollectingTap>();
    const Fetched got = fetch("dir/big.bin", tap);

    ASSERT_TRUE(got.result) << got.result.cause();
    EXPECT_TRUE(got.file == content);
    EXPECT_TRUE(tap->bytes == content) << tap->bytes.size();
    EXPECT_EQ(tap->starts, 1);
    EXPECT_EQ(got.errors, "");
    // The first request is cut after the first part; the ranges cover the rest exactly once.
    const std::vector<Served> log = served("dir/big.bin");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().status, 200);
    EXPECT_EQ(log.front().range, "");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::size_t i = 1; i < log.size(); ++i) {
        std::uint64_t first = 0, last = 0;
        EXPECT_EQ(log[i].status, 206) << log[i];
        ASSERT_TRUE(span(log[i].range, first, last)) << log[i];
        EXPECT_EQ(log[i].body, last - first + 1) << log[i];
        ranges.emplace_back(first, last);
    }
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges.front().first, s_part);
    for (std::size_t i = 1; i < ranges.size(); ++i)
        EXPECT_EQ(ranges[i].first, ranges[i - 1].second + 1);
    EXPECT_EQ(ranges.back().second, s_bigSize - 1);
    // Several connections, no more than asked for at once (the first one ends as one starts).
    const std::size_t handshakes = server->tlsHandshakes().size();
    EXPECT_GE(handshakes, 3u);
    EXPECT_LE(handshakes, 5u);
    // Progress counts the whole file, never back, up to its end.
    ASSERT_FALSE(got.progress.empty());
    for (std::size_t i = 1; i < got.progress.size(); ++i) {
        EXPECT_GE(got.progress[i].first, got.progress[i - 1].first);
        EXPECT_EQ(got.progress[i].second, s_bigSize);
    }
    EXPECT_EQ(got.progress.back().first, s_bigSize);
}

// Without an ETag, Last-Modified guards the parts (the server compares it exactly).
TEST_F(ParallelDownloadTest, LastModifiedAloneIsValidatorEnough) {
    const std::string path = "_noetag/dir/big.bin";
    auto tap = std::make_shared<CollectingTap>();
    const Fetched got = fetch(path, tap);

    ASSERT_TRUE(got.result) << got.result.cause();
    EXPECT_TRUE(got.file == content);
    EXPECT_TRUE(tap->bytes == content);
    EXPECT_EQ(got.errors, "");
    const std::vector<Served> log = served(path);
    ASSERT_GT(log.size(), 2u);
    for (std::size_t i = 1; i < log.size(); ++i)
        EXPECT_EQ(log[i].status, 206) << log[i];
}

TEST_F(ParallelDownloadTest, OneConnectionOrASmallFileIsOneRequest) {
    write_file(site / "dir/small.bin", patternBytes(900 << 10));
    const struct {
        const char* path;
        unsigned connections;
    } cases[] = {{"dir/big.bin", 1}, {"dir/small.bin", 4}, {"_norange/dir/big.bin", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DownloadRequest ask = request(url(c.path), ".temp/one.bin");
        ask.connections = c.connections;
        ask.splitMinBytes = 1 << 20;
        const TransferResult result = asHttpDownload(ask, {});
        ASSERT_TRUE(result) << result.cause();
        EXPECT_EQ(served(c.path), (std::vector<Served>{{200, "", 0}}));
    }
}

// Each answer that is not the asked bytes of the same file: the rest comes over the one
// connection, the file and the tap hold one version whole, one warning says so.
TEST_F(ParallelDownloadTest, AMisansweredPartFallsBackToOneConnection) {
    const struct {
        const char* path;
        const char* why;
        bool replaced; // the file may come as the server's new one
    } cases[] = {
        {"_range_whole/dir/big.bin", "answered with status 200", false},
        // The rest is short on one connection too: that attempt starts over, whole.
        {"_short_range/dir/big.bin", "short", false},
        {"_range_shift/1000/dir/big.bin", "answered with Content-Range", false},
        // Replaced after the first request: If-Range no longer holds. The old file when the
        // first connection still streamed it, else the new one whole.
        {"_changed_after/1/dir/big.bin", "answered with status 200", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto tap = std::make_shared<CollectingTap>();
        const Fetched got = fetch(c.path, tap);
        ASSERT_TRUE(got.result) << got.result.cause();
        EXPECT_TRUE(got.file == content || (c.replaced && got.file == changed));
        EXPECT_TRUE(tap->bytes == got.file) << tap->bytes.size();
        EXPECT_EQ(count(got.errors, "Warning[asHttpDownload]: "), 1u) << got.errors;
        EXPECT_EQ(count(got.errors, "over one connection"), 1u) << got.errors;
        EXPECT_NE(got.errors.find(c.why), std::string::npos) << got.errors;
        EXPECT_EQ(count(got.errors, "Error"), 0u) << got.errors;
        EXPECT_GE(served(c.path).size(), 2u) << "the parts were tried";
    }
}

// The first three requests are cut after 100000 bytes: the download's own continues its body,
// each cut part continues from its first missing byte; nothing falls back.
TEST_F(ParallelDownloadTest, ACutPartContinuesFromItsFirstMissingByte) {
    const std::string path = "_drop/100000/3/dir/big.bin";
    auto tap = std::make_shared<CollectingTap>();
    const Fetched got = fetch(path, tap);

    ASSERT_TRUE(got.result) << got.result.cause();
    EXPECT_TRUE(got.file == content);
    EXPECT_TRUE(tap->bytes == content);
    EXPECT_EQ(got.errors, "");
    unsigned resumedParts = 0;
    for (const Served& s : served(path)) {
        std::uint64_t first = 0, last = 0;
        if (s.status == 206 && span(s.range, first, last) && first > s_part &&
            first % s_part == 100000 && (last + 1) % s_part == 0)
            ++resumedParts;
    }
    EXPECT_GE(resumedParts, 1u) << "a part cut at 100000 bytes continued";
}

TEST_F(ParallelDownloadTest, AHaltedTapStopsEveryConnectionAndLeavesNoFile) {
    auto tap = std::make_shared<CollectingTap>(2 << 20); // past the first part
    const Fetched got = fetch("dir/big.bin", tap);

    EXPECT_EQ(got.result.kind, TransferFailure::Stopped) << got.result.cause();
    EXPECT_EQ(got.errors, "");
    EXPECT_TRUE(tap->bytes == content.substr(0, tap->bytes.size()));
    EXPECT_LT(tap->bytes.size(), s_bigSize);
    EXPECT_FALSE(fs::exists(".temp/big.bin"));
}

} // namespace
