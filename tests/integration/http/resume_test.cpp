// asHttpDownload continuing a cut body with a range request, against the HTTPS vendor server
// (which honours Range and If-Range unless told otherwise); the server's log shows what was
// asked for and how many body bytes were sent.
#include "http/http_download.h"

#include "collecting_tap.h"
#include "resume_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;

namespace {

using namespace resume_test;

// After each cut the next request asks for the rest only: the bytes sent add up to the file.
struct CutCase {
    const char* name;
    std::string path;
    long lowSpeedSeconds; // 0: no low-speed limit
    std::vector<Served> expected;
};

TEST_F(ResumeTest, EachCutIsContinuedFromTheReceivedLength) {
    const std::vector<CutCase> cases = {
        {"one drop", "_drop/120000/1/dir/file.bin", 0, {{200, "", 0}, {206, from(120000), 180000}}},
        {"drops in a row",
         "_drop/70000/4/dir/file.bin",
         0,
         {{200, "", 0},
          {206, from(70000), 70000},
          {206, from(140000), 70000},
          {206, from(210000), 70000},
          {206, from(280000), 20000}}},
        {"a stall ended by the low-speed limit",
         "_stall_once/3000/dir/file.bin",
         1,
         {{200, "", 0}, {206, from(3000), 297000}}},
        {"without ETag: Last-Modified",
         "_noetag/_drop/150000/1/dir/file.bin",
         0,
         {{200, "", 0}, {206, from(150000), 150000}}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TransferLimits limits;
        limits.lowSpeedBytesPerSecond = c.lowSpeedSeconds > 0 ? 1000 : 0;
        limits.lowSpeedSeconds = c.lowSpeedSeconds;
        EXPECT_TRUE(fetch(c.path, limits) == content);
        EXPECT_EQ(errors, "");
        EXPECT_EQ(served(c.path), c.expected);
    }
}

TEST_F(ResumeTest, ProgressCountsTheKeptPartToo) {
    Progress calls;
    const auto record = [&](std::uint64_t now, std::uint64_t total) {
        calls.emplace_back(now, total);
    };
    ASSERT_TRUE(fetch("_drop/120000/1/dir/file.bin", {}, record) == content);
    ASSERT_FALSE(calls.empty());
    std::uint64_t before = 0;
    for (const auto& [now, total] : calls) {
        EXPECT_EQ(total, s_size);
        EXPECT_GE(now, before) << "progress went back";
        before = now;
    }
    EXPECT_EQ(calls.back().first, s_size);
}

// The file changes on the server while the first attempt runs (the server has read the old
// one already): If-Range no longer matches, the new file comes whole and is not spliced.
TEST_F(ResumeTest, AFileChangedBetweenAttemptsComesWhole) {
    const std::string changed = patternBytes(s_size, 777);
    for (const std::string prefix : {"", "_noetag/"}) {
        SCOPED_TRACE(prefix);
        write_file(site / "dir/file.bin", content);
        const std::string path = prefix + "_drop/120000/1/dir/file.bin";
        bool swapped = false;
        const auto swap = [&](std::uint64_t now, std::uint64_t) {
            if (swapped || now == 0)
                return;
            write_file(site / "dir/file.bin", changed);
            // Another second, as a real change between two requests would have.
            const fs::path file = site / "dir/file.bin";
            fs::last_write_time(file, fs::last_write_time(file) + 10);
            swapped = true;
        };
        EXPECT_TRUE(fetch(path, {}, swap) == changed);
        EXPECT_EQ(served(path), (std::vector<Served>{{200, "", 0}, {200, from(120000), s_size}}));
    }
}

// A range answered wrongly, or not at all, starts the file over; the result is the file.
struct WrongAnswerCase {
    const char* name;
    std::string path;
    std::vector<Served> expected;
};

TEST_F(ResumeTest, ARangeThatDoesNotContinueTheFileStartsOver) {
    const std::vector<WrongAnswerCase> cases = {
        {"server without Range",
         "_norange/_drop/120000/1/dir/file.bin",
         {{200, "", 0}, {200, from(120000), s_size}}},
        {"a range from elsewhere",
         "_range_shift/1000/_drop/120000/1/dir/file.bin",
         {{200, "", 0}, {206, from(120000), 181000}, {200, "", 0}}},
        {"416",
         "_range_416/_drop/120000/1/dir/file.bin",
         {{200, "", 0}, {416, from(120000), 0}, {200, "", 0}}},
    };
    for (const WrongAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fetch(c.path) == content);
        EXPECT_EQ(errors, "");
        EXPECT_EQ(served(c.path), c.expected);
    }
}

// What a request's tap sees is the file's bytes in order: the kept part and the resumed rest,
// or (when the file starts over) only the new body. ArchiveTap's hash relies on it.
TEST_F(ResumeTest, TheTapSeesTheFilesBytesAcrossAttempts) {
    const struct {
        const char* path;
        int starts; // the first attempt, and each start over
    } cases[] = {
        {"_drop/120000/2/dir/file.bin", 1},
        {"_norange/_drop/120000/2/dir/file.bin", 3},
        {"_range_shift/1000/_drop/120000/1/dir/file.bin", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DownloadRequest ask = request(url(c.path));
        auto tap = std::make_shared<CollectingTap>();
        ask.tap = tap;
        const TransferResult result = asHttpDownload(ask, {});
        ASSERT_TRUE(result);
        EXPECT_TRUE(read_file(result.savedPath.string()) == content);
        EXPECT_TRUE(tap->bytes == content) << tap->bytes.size();
        EXPECT_EQ(tap->starts, c.starts);
    }
}

// A tap that halts once it has seen 50,000 bytes: the download ends at once, as Stopped,
// with no further attempt (a cut body would otherwise be resumed), and leaves no file.
TEST_F(ResumeTest, AHaltedTapEndsTheDownloadWithoutAnotherAttempt) {
    const struct {
        const char* path;
        std::size_t requests;
    } cases[] = {
        {"_slow/100000/dir/file.bin", 1},
        // Cut before the halt: the resumed attempt is the last one.
        {"_drop/30000/1/_slow/100000/dir/file.bin", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DownloadRequest ask = request(url(c.path));
        auto tap = std::make_shared<CollectingTap>(50000);
        ask.tap = tap;
        testing::internal::CaptureStderr();
        const TransferResult result = asHttpDownload(ask, {});
        errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.kind, TransferFailure::Stopped) << result.cause();
        EXPECT_EQ(errors, "");
        EXPECT_GE(tap->bytes.size(), 50000u);
        EXPECT_LT(tap->bytes.size(), s_size);
        EXPECT_EQ(requestsFor(c.path).size(), c.requests);
        EXPECT_FALSE(fs::exists(".temp/file.bin"));
    }
}

// A download that failed all its attempts leaves nothing to continue: the next download of
// the same file starts from zero.
TEST_F(ResumeTest, NothingIsResumedAcrossDownloads) {
    const std::string path = "_drop/1000/11/dir/file.bin";
    EXPECT_EQ(fetch(path).rfind("failed: ", 0), 0u);
    std::vector<Served> expected = {{200, "", 0}};
    for (std::uint64_t kept = 1000; kept < 11000; kept += 1000)
        expected.push_back({206, from(kept), 1000});
    EXPECT_EQ(served(path), expected);

    EXPECT_TRUE(fetch(path) == content);
    expected.push_back({200, "", 0});
    EXPECT_EQ(served(path), expected);
}

} // namespace
