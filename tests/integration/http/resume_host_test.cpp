// Resuming where only a POSIX host runs the test: behind a CONNECT proxy named by the
// process's https_proxy, and against a real nginx with its own ETag, Range and If-Range.
#include "resume_fixture.h"

#include "support/connect_proxy.h"
#include "support/nginx_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;

namespace {

using namespace resume_test;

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
    // Once at least `count` lines stand.
    std::vector<Line> linesOnceWritten(std::size_t count) const {
        std::vector<Line> found;
        for (const std::string& text : nginx->requests(count)) {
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
    const std::vector<Line> log = linesOnceWritten(2);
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
    const std::vector<Line> log = linesOnceWritten(2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].status, 200);
    EXPECT_NE(log[1].range, "-"); // asked for the rest, got the new file whole
    EXPECT_EQ(log[1].bytes, s_size);
}

} // namespace
