// fetchRanges against a real nginx (multipart answers, its own limits) and the test server
// (single ranges only; faults): the sink gets exactly the asked bytes in order, whatever the
// server's way of answering, and answers that do not hold them end the fetch.
#include "http/range_fetch.h"
#include "http/range_pool.h"

#include "transfer_fixture.h"

#include "support/nginx_server.h"
#include "support/range_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using test_support::parseRanges;
using test_support::patternBytes;
using test_support::write_file;

namespace {

constexpr std::size_t s_size = 400000;

class RangeFetchTest : public TransferTest {
protected:
    const std::string content = patternBytes(s_size, 9);

    void SetUp() override {
        write_file(site / "file.bin", content);
        start();
    }

    // Every tenth block of 1,000 bytes.
    static std::vector<ByteRange> spread() {
        std::vector<ByteRange> ranges;
        for (std::uint64_t first = 500; first + 1000 <= s_size; first += 10000)
            ranges.push_back({first, first + 999});
        return ranges;
    }

    std::string expected(const std::vector<ByteRange>& ranges) const {
        std::string bytes;
        for (const ByteRange& range : ranges)
            bytes += content.substr(range.first, range.length());
        return bytes;
    }

    RangeFetchResult fetch(const std::string& address, const std::vector<ByteRange>& ranges,
                           std::string& got, std::size_t maxHeader = 4000,
                           std::optional<std::uint64_t> size = s_size) {
        RangeFetchRequest request;
        request.url = address;
        request.trustFile = work / "curl-ca-bundle.crt";
        request.limits.lowSpeedBytesPerSecond = 1024;
        request.limits.lowSpeedSeconds = m_lowSpeedSeconds;
        request.limits.deadlineSeconds = m_deadline;
        request.ranges = ranges;
        request.fileSize = size;
        request.maxRangeHeader = maxHeader;
        request.connections = m_connections;
        m_last = {};
        return fetchRanges(
            request,
            [&got](const char* data, std::size_t count) {
                got.append(data, count);
                return true;
            },
            [this](std::uint64_t now, std::uint64_t total) {
                m_last = {now, total};
            });
    }

    std::pair<std::uint64_t, std::uint64_t> m_last;
    long m_lowSpeedSeconds = 5;
    long m_deadline = 0;
    unsigned m_connections = 1;

    // The spread's ranges before the one that starts at `first`.
    static std::vector<ByteRange> before(std::uint64_t first) {
        std::vector<ByteRange> ranges = spread();
        while (!ranges.empty() && ranges.back().first >= first)
            ranges.pop_back();
        return ranges;
    }

    // The index in the server's log of each request for `path`, with its Range.
    std::vector<std::pair<std::size_t, std::string>> asked(const std::string& path) const {
        std::vector<std::pair<std::size_t, std::string>> found;
        const std::vector<std::string> lines = requestsFor(path);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t at = lines[i].find("range=bytes=");
            if (at != std::string::npos)
                found.emplace_back(i, lines[i].substr(at + 12, lines[i].find(' ', at) - at - 12));
        }
        return found;
    }
};

TEST_F(RangeFetchTest, NginxAnswersBatchesOfRangesAsMultipart) {
    test_support::NginxServer nginx(
        site.path(), boost::filesystem::path(server->caFile()).parent_path().string());
    const std::vector<ByteRange> ranges = spread();
    std::string got;
    // A short header limit: the 40 ranges go in several requests.
    const RangeFetchResult result = fetch(nginx.url("file.bin"), ranges, got, 120);

    ASSERT_TRUE(result) << result.detail;
    EXPECT_TRUE(got == expected(ranges));
    EXPECT_TRUE(result.multipart);
    EXPECT_EQ(m_last, std::make_pair(std::uint64_t(40000), std::uint64_t(40000)));
    const std::vector<std::string> lines = nginx.requests(result.requests);
    EXPECT_EQ(lines.size(), result.requests);
    EXPECT_GT(lines.size(), 4u);
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string uri, range;
        int status = 0;
        std::uint64_t bytes = 0;
        fields >> uri >> status >> bytes >> range;
        EXPECT_EQ(status, 206) << line;
        EXPECT_LE(range.size(), 126u) << line; // "bytes=" and at most 120 more
    }
}

TEST_F(RangeFetchTest, ASingleRangeServerIsAskedOneRangeAtATime) {
    const std::vector<ByteRange> ranges = spread();
    std::string got;
    const RangeFetchResult result = fetch(url("file.bin"), ranges, got);

    ASSERT_TRUE(result) << result.detail;
    EXPECT_TRUE(got == expected(ranges));
    EXPECT_FALSE(result.multipart);
    // One request for all of them (answered whole, cut off), then one per range.
    EXPECT_EQ(result.requests, ranges.size() + 1);
    EXPECT_LT(result.received, 40000u + 70000u) << "the whole answer is not read";
}

// Over several connections each request asks for one range from the start of an asked one
// to the end of an asked one: a range alone, or neighbours with the gaps between them once
// the answers show that a gap costs less than a request (never more than a piece's bytes).
TEST_F(RangeFetchTest, SingleRangesGoOutOverSeveralConnectionsInOrder) {
    const std::vector<ByteRange> ranges = spread();
    std::string got;
    m_connections = 4;
    const RangeFetchResult result = fetch(url("file.bin"), ranges, got);

    ASSERT_TRUE(result) << result.detail;
    EXPECT_TRUE(got == expected(ranges));
    EXPECT_FALSE(result.multipart);
    EXPECT_EQ(m_last, std::make_pair(std::uint64_t(40000), std::uint64_t(40000)));
    const auto requests = asked("file.bin");
    ASSERT_EQ(requests.size(), result.requests);
    ASSERT_GE(requests.size(), 5u);
    EXPECT_NE(requests[0].second.find(','), std::string::npos) << "first: all of them at once";
    std::vector<ByteRange> fetched;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const std::vector<ByteRange> one = parseRanges("bytes=" + requests[i].second);
        ASSERT_EQ(one.size(), 1u) << requests[i].second;
        const auto starts = std::find_if(ranges.begin(), ranges.end(), [&](const ByteRange& r) {
            return r.first == one[0].first;
        });
        const auto ends = std::find_if(ranges.begin(), ranges.end(),
                                       [&](const ByteRange& r) { return r.last == one[0].last; });
        EXPECT_TRUE(starts != ranges.end() && ends != ranges.end() && starts <= ends)
            << requests[i].second;
        fetched.push_back(one[0]);
    }
    // Every asked range was asked once (the log holds them as they arrived).
    std::sort(fetched.begin(), fetched.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < fetched.size(); ++i)
        EXPECT_GT(fetched[i].first, fetched[i - 1].last) << "asked twice";
    // Each connection's first request, one of the first four, is one range alone.
    ASSERT_GE(fetched.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(fetched[i], ranges[i]) << i;
    EXPECT_EQ(fetched.back().last, ranges.back().last);
}

// A long range goes out in pieces of at most s_poolPiece bytes, each a request of its own
// (what the pool holds in memory stays bounded), handed on whole and in order.
TEST_F(RangeFetchTest, ALongSingleRangeGoesOutInPieces) {
    const std::string big = patternBytes(3 * s_poolPiece + 5000, 4);
    write_file(site / "big.bin", big);
    const std::vector<ByteRange> ranges{{100, 199}, {1000, 3 * s_poolPiece + 999}};
    std::string got;
    m_connections = 4;
    const RangeFetchResult result = fetch(url("big.bin"), ranges, got, 4000, big.size());

    ASSERT_TRUE(result) << result.detail;
    EXPECT_TRUE(got == big.substr(100, 100) + big.substr(1000, 3 * s_poolPiece));
    std::uint64_t asked = 0;
    for (const auto& [index, range] : this->asked("big.bin")) {
        const std::vector<ByteRange> one = parseRanges("bytes=" + range);
        if (one.size() != 1)
            continue; // the first request, for both ranges
        EXPECT_LE(one[0].length(), s_poolPiece) << range;
        asked += one[0].length();
    }
    EXPECT_EQ(asked, 100 + 3 * s_poolPiece) << "every byte asked once";
}

// The range at byte 20500 stalls on its first request until the low-speed limit cuts it:
// over several connections later ranges are asked meanwhile, over one none is.
TEST_F(RangeFetchTest, AStalledSingleRangeHoldsUpOnlyItsOwnConnection) {
    for (const unsigned connections : {1u, 4u}) {
        // A URL of its own for each run: the stall is once per URL.
        const std::string path =
            std::string(connections == 1 ? "" : "_noetag/") + "_at/20500/2/_stall_once/0/file.bin";
        m_connections = connections;
        m_lowSpeedSeconds = 1;
        const std::vector<ByteRange> ranges = spread();
        std::string got;
        const RangeFetchResult result = fetch(url(path), ranges, got);

        ASSERT_TRUE(result) << connections << ": " << result.detail;
        EXPECT_TRUE(got == expected(ranges)) << connections;
        std::vector<std::size_t> stalled;
        std::size_t laterBeforeRetry = 0;
        for (const auto& [index, range] : asked(path)) {
            const std::vector<ByteRange> one = parseRanges("bytes=" + range);
            if (one.size() == 1 && one[0].first <= 20500 && 20500 <= one[0].last)
                stalled.push_back(index);
            else if (stalled.size() == 1 && one.size() == 1 && one[0].first > 20500)
                ++laterBeforeRetry;
        }
        ASSERT_EQ(stalled.size(), 2u) << connections;
        if (connections == 1)
            EXPECT_EQ(laterBeforeRetry, 0u);
        else
            EXPECT_GT(laterBeforeRetry, 0u) << "no later range was asked while one stalled";
    }
}

struct OneRangeMisanswered {
    const char* name;
    const char* fault; // applied to the request for the range at byte 20500 only
    RangeFetchFailure failure;
};

// A misanswer to one of the ranges fetched in parallel ends the fetch (or is retried) as it
// is on one connection: the same failure, and the same bytes handed on before it.
TEST_F(RangeFetchTest, AMisansweredParallelRangeEndsTheFetchAsOnOneConnection) {
    const std::vector<OneRangeMisanswered> cases{
        {"another Content-Range", "_at/20500/2/_range_shift/-100/", RangeFetchFailure::Mismatch},
        {"the whole file", "_at/20500/1/_range_whole/", RangeFetchFailure::NoRanges},
        {"an error status", "_at/20500/2/_status/500/", RangeFetchFailure::Status},
        {"a cut connection", "_at/20500/3/_drop/300/1/", RangeFetchFailure::None},
    };
    const std::vector<ByteRange> ranges = spread();
    for (const OneRangeMisanswered& c : cases) {
        for (const unsigned connections : {1u, 4u}) {
            m_connections = connections;
            std::string got;
            const RangeFetchResult result =
                fetch(url(std::string(c.fault) + "file.bin"), ranges, got);
            const std::string label = std::string(c.name) + ", " + std::to_string(connections);

            EXPECT_EQ(result.failure, c.failure) << label << ": " << result.detail;
            if (c.failure == RangeFetchFailure::None) {
                EXPECT_TRUE(got == expected(ranges)) << label;
            } else {
                EXPECT_FALSE(result.detail.empty()) << label;
                EXPECT_TRUE(got == expected(before(20500)))
                    << label << ": " << got.size() << " bytes handed on";
            }
        }
    }
}

struct Refused {
    const char* name;
    const char* path;
    std::optional<std::uint64_t> size;
    RangeFetchFailure failure;
};

TEST_F(RangeFetchTest, AnswersWithoutTheAskedBytesEndTheFetch) {
    const std::vector<Refused> cases{
        {"no ranges", "_norange/file.bin", s_size, RangeFetchFailure::NoRanges},
        {"another file size", "file.bin", s_size + 1, RangeFetchFailure::Mismatch},
        {"unsatisfiable", "_range_416/file.bin", s_size, RangeFetchFailure::Status},
        {"missing", "_status/404/file.bin", s_size, RangeFetchFailure::Status},
        {"a later start", "_range_shift/-100/file.bin", s_size, RangeFetchFailure::Mismatch},
    };
    for (const Refused& c : cases) {
        std::string got;
        const RangeFetchResult result = fetch(url(c.path), {{1000, 1999}}, got, 4000, c.size);
        EXPECT_EQ(result.failure, c.failure) << c.name << ": " << result.detail;
        EXPECT_FALSE(result.detail.empty()) << c.name;
        EXPECT_EQ(result.requests, 1u) << c.name;
        EXPECT_EQ(got.size(), 0u) << c.name << ": bytes of a refused answer were handed on";
    }
}

struct Hostile {
    const char* kind;
    std::vector<ByteRange> ranges;
    RangeFetchFailure failure;
};

// Answers that never end: each is read no further than the asked bytes (a single part),
// the closing delimiter (parts) or the framing caps, and the fetch ends.
TEST_F(RangeFetchTest, EndlessAnswersAreReadOnlyAsFarAsTheyWereAsked) {
    const std::vector<ByteRange> two{{1000, 1999}, {5000, 5999}};
    const std::vector<Hostile> cases{
        {"after_close", two, RangeFetchFailure::None},
        {"endless_part", {{1000, 1999}}, RangeFetchFailure::None},
        {"endless_preamble", two, RangeFetchFailure::Mismatch},
        {"endless_fields", two, RangeFetchFailure::Mismatch},
    };
    for (const Hostile& c : cases) {
        std::string got;
        const RangeFetchResult result =
            fetch(url("_hostile/" + std::string(c.kind) + "/file.bin"), c.ranges, got);
        EXPECT_EQ(result.failure, c.failure) << c.kind << ": " << result.detail;
        if (c.failure == RangeFetchFailure::None) {
            EXPECT_TRUE(got == expected(c.ranges)) << c.kind;
        }
        EXPECT_EQ(result.requests, 1u) << c.kind;
        // The asked span, the framing caps and one block of libcurl's at most.
        EXPECT_LE(result.received, 5000u + 64 * 1024 + 16 * 1024) << c.kind;
    }
}

// A drip that stays above the low-speed limit within each attempt ends at the deadline of
// the whole fetch, every attempt included.
TEST_F(RangeFetchTest, ADripEndsAtTheFetchsDeadline) {
    m_lowSpeedSeconds = 0;
    m_deadline = 2;
    std::string got;
    const RangeFetchResult result = fetch(url("_slow/60/file.bin"), {{0, 99999}}, got);

    EXPECT_EQ(result.failure, RangeFetchFailure::Transfer) << result.detail;
    EXPECT_NE(result.detail.find("deadline of 2 s"), std::string::npos) << result.detail;
    EXPECT_LT(got.size(), 100000u);
}

TEST_F(RangeFetchTest, ACutRangeContinuesFromTheFirstMissingByte) {
    std::string got;
    const RangeFetchResult result = fetch(url("_drop/300/1/file.bin"), {{1000, 1999}}, got);

    ASSERT_TRUE(result) << result.detail;
    EXPECT_TRUE(got == content.substr(1000, 1000));
    const std::vector<std::string> lines = requestsFor("_drop/300/1/file.bin");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("range=bytes=1300-1999 "), std::string::npos) << lines[1];
}

} // namespace
