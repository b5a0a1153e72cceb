// asHttpDownload continuing a cut body with a range request, against the HTTPS vendor server
// (which honours Range and If-Range unless told otherwise); the server's log shows what was
// asked for and how many body bytes were sent.
#include "transfer/http_download.h"

#include "transfer_fixture.h"

#include "support/connect_proxy.h"
#include "support/nginx_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;

namespace {

// One logged request: "GET /path STATUS[ range=VALUE body=BYTES]".
struct Served {
    int status = 0;
    std::string range; // empty: the request carried no Range
    std::uint64_t body = 0;

    bool operator==(const Served& other) const {
        return status == other.status && range == other.range && body == other.body;
    }
};

std::ostream& operator<<(std::ostream& out, const Served& served) {
    return out << served.status << " range=" << served.range << " body=" << served.body;
}

Served parseServed(const std::string& line) {
    std::istringstream fields(line);
    std::string method, path, field;
    Served served;
    fields >> method >> path >> served.status;
    while (fields >> field) {
        if (field.rfind("range=", 0) == 0)
            served.range = field.substr(6);
        else if (field.rfind("body=", 0) == 0)
            served.body = std::stoull(field.substr(5));
    }
    return served;
}

std::string from(std::uint64_t first) {
    return "bytes=" + std::to_string(first) + "-";
}

using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

class ResumeTest : public TransferTest {
protected:
    static constexpr std::size_t s_size = 300000;
    const std::string content = patternBytes(s_size);

    void SetUp() override {
        write_file(site / "dir/file.bin", content);
        start();
    }

    // Downloads `path` into .temp/; the file's bytes, or "failed: CAUSE".
    std::string fetch(const std::string& path, const TransferLimits& limits = {},
                      ProgressCallback progress = {}) {
        DownloadRequest ask = request(url(path));
        ask.limits = limits;
        testing::internal::CaptureStderr();
        const TransferResult result = asHttpDownload(ask, std::move(progress));
        errors = testing::internal::GetCapturedStderr();
        return result ? read_file(result.savedPath.string()) : "failed: " + result.cause();
    }

    std::vector<Served> served(const std::string& path) const {
        std::vector<Served> found;
        for (const std::string& line : requestsFor(path))
            found.push_back(parseServed(line));
        return found;
    }

    std::string errors;
};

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

// Behind a CONNECT proxy the proxy's own answer is not taken for the server's.
TEST_F(ResumeTest, ThroughAProxyTheRangeStillContinuesTheFile) {
    test_support::ConnectProxy proxy;
    const char* const names[] = {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : names) {
        if (const char* value = std::getenv(name))
            saved.emplace_back(name, value);
        unsetenv(name);
    }
    setenv("https_proxy", proxy.url().c_str(), 1);
    const std::string path = "_drop/120000/1/dir/file.bin";
    const std::string got = fetch(path);
    unsetenv("https_proxy");
    for (const auto& [name, value] : saved)
        setenv(name.c_str(), value.c_str(), 1);

    EXPECT_TRUE(got == content);
    EXPECT_EQ(served(path), (std::vector<Served>{{200, "", 0}, {206, from(120000), 180000}}));
    EXPECT_EQ(proxy.requests().size(), 2u);
}

} // namespace

// The same against nginx: its own ETag, Range and If-Range. Its "/_cut/" location trickles
// an unranged body after 200 KiB, so that the low-speed limit cuts the attempt there.
class NginxResumeTest : public TransferTest {
protected:
    static constexpr std::size_t s_size = 250000;
    const std::string content = patternBytes(s_size);
    std::unique_ptr<test_support::NginxServer> nginx;

    void SetUp() override {
        write_file(site / "dir/file.bin", content);
        start(); // the vendor server makes the certificates and the trusted CA
        nginx = std::make_unique<test_support::NginxServer>(
            site.path(), fs::path(server->caFile()).parent_path().string());
    }

    std::string fetch(const std::string& path, ProgressCallback progress = {}) {
        DownloadRequest ask = request(nginx->url(path));
        // Well below any loopback rate; libcurl averages over seconds, so the cut comes
        // about three seconds into the trickle.
        ask.limits.lowSpeedBytesPerSecond = 100000;
        ask.limits.lowSpeedSeconds = 1;
        const TransferResult result = asHttpDownload(ask, std::move(progress));
        return result ? read_file(result.savedPath.string()) : "failed: " + result.cause();
    }

    // nginx's lines: URI STATUS BYTES RANGE.
    struct Line {
        std::string uri;
        int status = 0;
        std::uint64_t bytes = 0;
        std::string range;
    };
    std::vector<Line> lines() const {
        std::vector<Line> found;
        for (const std::string& text : nginx->requests()) {
            std::istringstream fields(text);
            Line line;
            fields >> line.uri >> line.status >> line.bytes >> line.range;
            found.push_back(line);
        }
        return found;
    }
};

TEST_F(NginxResumeTest, ACutDownloadAsksForTheRestOnly) {
    ASSERT_TRUE(fetch("_cut/dir/file.bin") == content);
    const std::vector<Line> log = lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(log[0].range, "-");
    EXPECT_GE(log[0].bytes, 200000u); // 200 KiB with the headers, then the trickle
    EXPECT_LT(log[0].bytes, s_size);
    EXPECT_EQ(log[1].status, 206);
    // The rest from exactly what arrived: nothing sent twice, nothing missing.
    const std::uint64_t kept = s_size - log[1].bytes;
    EXPECT_EQ(log[1].range, from(kept));
    EXPECT_LE(kept, log[0].bytes);
    EXPECT_GE(kept, 200000u);
}

TEST_F(NginxResumeTest, AFileReplacedBetweenAttemptsComesWhole) {
    const std::string changed = patternBytes(s_size, 4242);
    bool swapped = false;
    const auto swap = [&](std::uint64_t now, std::uint64_t) {
        if (swapped || now == 0)
            return;
        // Replaced, as a publisher does: nginx keeps sending the old file it has open.
        const std::string file = site / "dir/file.bin";
        write_file(file + ".new", changed);
        fs::last_write_time(file + ".new", fs::last_write_time(file) + 10);
        fs::rename(file + ".new", file);
        swapped = true;
    };
    ASSERT_TRUE(fetch("_cut/dir/file.bin", swap) == changed);
    const std::vector<Line> log = lines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].status, 200);
    EXPECT_NE(log[1].range, "-"); // asked for the rest, got the new file whole
    EXPECT_EQ(log[1].bytes, s_size);
}
