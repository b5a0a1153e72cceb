// Against nginx, a real static server with its own ETag, Range and If-Range, over HTTP/1.1 and
// over HTTP/2 where it offers both: a large download limited per connection comes over
// several, in parts; and the fetches of one run, one after another, share one connection.
#include "http/http_download.h"
#include "http/range_fetch.h"

#include "collecting_tap.h"
#include "transfer_fixture.h"

#include "support/nginx_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;

namespace {

constexpr std::size_t s_bigSize = 8 << 20;

// nginx's lines: URI STATUS BYTES RANGE CONNECTION PROTOCOL.
struct Line {
    std::string uri;
    int status = 0;
    std::uint64_t bytes = 0;
    std::string range;
    std::string connection;
    std::string protocol;
};

class ParallelNginxTest : public TransferTest, public ::testing::WithParamInterface<bool> {
protected:
    const std::string content = patternBytes(s_bigSize, 99);
    std::unique_ptr<test_support::NginxServer> nginx;

    void SetUp() override {
        write_file(site / "dir/big.bin", content);
        write_file(site / "dir/list.txt", "a small text\n");
        start(); // the vendor server makes the certificates and the trusted CA
        nginx = std::make_unique<test_support::NginxServer>(
            site.path(), fs::path(server->caFile()).parent_path().string(), GetParam());
    }

    // What libcurl chose where nginx offers HTTP/2.
    static std::string protocol() { return GetParam() ? "HTTP/2.0" : "HTTP/1.1"; }

    std::vector<Line> lines(std::size_t count) const {
        std::vector<Line> found;
        for (const std::string& text : nginx->requests(count)) {
            std::istringstream fields(text);
            Line line;
            fields >> line.uri >> line.status >> line.bytes >> line.range >> line.connection >>
                line.protocol;
            found.push_back(line);
        }
        return found;
    }
};

TEST_P(ParallelNginxTest, ALimitPerConnectionIsMetWithSeveralConnections) {
    DownloadRequest ask = request(nginx->url("_limited/dir/big.bin"));
    ask.connections = 4;
    ask.splitMinBytes = 1 << 20;
    auto tap = std::make_shared<CollectingTap>();
    ask.tap = tap;
    const TransferResult result = asHttpDownload(ask, {});

    ASSERT_TRUE(result) << result.cause();
    EXPECT_TRUE(read_file(result.savedPath.string()) == content);
    EXPECT_TRUE(tap->bytes == content) << tap->bytes.size();
    EXPECT_EQ(tap->starts, 1);
    // 16 parts of 512 KiB (4 per connection): the first request and 15 ranges. Over HTTP/2 the
    // cut first request stays unlogged while its connection stays open for the next fetch.
    const std::size_t logged = GetParam() ? 15 : 16;
    const std::vector<Line> log = lines(logged);
    ASSERT_EQ(log.size(), logged);
    std::set<std::string> connections;
    std::uint64_t ranged = 0;
    unsigned whole = 0;
    for (const Line& line : log) { // in the order the responses ended
        EXPECT_EQ(line.uri, "/_limited/dir/big.bin");
        EXPECT_EQ(line.protocol, protocol());
        connections.insert(line.connection);
        if (line.status == 200) { // the first request, cut after its part
            ++whole;
            EXPECT_EQ(line.range, "-");
            EXPECT_LT(line.bytes, s_bigSize);
        } else {
            EXPECT_EQ(line.status, 206);
            EXPECT_EQ(line.range.find(','), std::string::npos) << line.range;
            ranged += line.bytes;
        }
    }
    EXPECT_EQ(whole, logged - 15);
    EXPECT_GE(connections.size(), 3u);
    EXPECT_LE(connections.size(), 5u);
    // The ranges' bodies hold the rest of the file once (nginx counts body bytes only).
    EXPECT_GT(ranged, s_bigSize / 2);
    EXPECT_LE(ranged, s_bigSize);
}

TEST_P(ParallelNginxTest, FetchesOneAfterAnotherShareOneConnection) {
    const TransferResult list = asHttpDownload(request(nginx->url("dir/list.txt")), {});
    ASSERT_TRUE(list) << list.cause();
    RangeFetchRequest ranges;
    ranges.url = nginx->url("dir/big.bin");
    ranges.trustFile = work / "curl-ca-bundle.crt";
    ranges.ranges = {{1000, 1999}, {500000, 500099}};
    ranges.fileSize = s_bigSize;
    ranges.maxRangeHeader = 20; // one range per request
    std::string got;
    const RangeFetchResult fetched = fetchRanges(ranges,
                                                 [&got](const char* data, std::size_t size) {
                                                     got.append(data, size);
                                                     return true;
                                                 },
                                                 {});
    ASSERT_TRUE(fetched) << fetched.detail;
    EXPECT_TRUE(got == content.substr(1000, 1000) + content.substr(500000, 100));
    const TransferResult again = asHttpDownload(request(nginx->url("dir/list.txt")), {});
    ASSERT_TRUE(again) << again.cause();

    const std::vector<Line> log = lines(4);
    ASSERT_EQ(log.size(), 4u);
    for (const Line& line : log) {
        EXPECT_EQ(line.connection, log.front().connection) << line.uri << " " << line.range;
        EXPECT_EQ(line.protocol, protocol());
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, ParallelNginxTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "http2" : "http1"; });

} // namespace
