// The shared test helpers themselves: the vendor server's fault paths and the zip builder.
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/vendor_server.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>

using namespace test_support;

namespace {

// Fetches from a VendorServer with plain libcurl and checks the outcome, then reads ZipBuilder's
// archives back with minizip. Each fetch uses a new curl handle, so what links one request to the
// next is the server's own state: its request log and the faults it has already played for a URL.
// The tests therefore start their own server, and the order of fetches within a test matters. A
// failed fetch still carries the status and the bytes that came before the failure, which the
// fault tests compare with the start of the served file.
struct Fetched {
    long status = 0;
    CURLcode code = CURLE_OK;
    std::string body;
};

// libcurl may call this many times for one body, so it appends. Returning any number other than
// the bytes offered would make libcurl abort the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Time limits of a fetch (0: none), so that the fault paths that never end are left.
struct Limits {
    long lowSpeedSeconds = 0; // ends when under 1 KiB/s for this long
    long connectMs = 0;       // the TCP connection and the TLS handshake
    long totalMs = 0;
};

// A plain libcurl fetch, independent of the code under test.
Fetched fetch(const std::string& url, const std::string& caFile, bool follow = false,
              const Limits& limits = {}) {
    Fetched result;
    CURL* curl = curl_easy_init();
    // libcurl applies the low-speed rule only when both the rate and the time are set, so both are
    // zero together.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedSeconds ? 1024L : 0L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    // Zero selects libcurl's default connect limit of 300 s here, whereas zero for the total time
    // below means no limit.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalMs);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Certificate checking stays on, so the server's own CA has to be named for the handshake to
    // succeed.
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    result.code = curl_easy_perform(curl);
    // Read even after a failure and before the handle is freed: a stalled body gives a timeout
    // code together with status 200, and a handshake that never ended gives 0.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    return result;
}

class VendorServerTest : public ::testing::Test {
protected:
    TempDir site{"vendor-site"};
    // 50,003 bytes, well beyond the 40 and 1000 at which the fault paths cut, so a cut body cannot
    // pass for the whole.
    std::string content = std::string(50000, 'v') + "end";
    void SetUp() override { write_file(site / "dir/file.bin", content); }
};

TEST_F(VendorServerTest, ServesFilesAndFaultPaths) {
    VendorServer server(site.path());
    struct Case {
        std::string path;
        bool follow;
        CURLcode code;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {"dir/file.bin", false, CURLE_OK, 200, content},
        {"dir/file.bin?x=1", false, CURLE_OK, 200, content},
        {"missing.bin", false, CURLE_OK, 404, "not found\n"},
        {"_status/503/dir/file.bin", false, CURLE_OK, 503, "status 503\n"},
        {"_redirect/2/dir/file.bin", true, CURLE_OK, 200, content},
        {"_nolength/dir/file.bin", false, CURLE_OK, 200, content},
        {"_slow/400000/dir/file.bin", false, CURLE_OK, 200, content},
        {"_to_http/dir/file.bin", true, CURLE_OK, 200, content},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Fetched got = fetch(server.url(c.path), server.caFile(), c.follow);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.body, c.body);
    }
    // Cases and log lines share an index only up to the first redirect: case 4 logs its 302 at
    // index 4 and then its further hops, so the last case is looked up from the end.
    const std::vector<std::string> log = server.requests();
    EXPECT_EQ(log.at(0), "GET /dir/file.bin 200");
    EXPECT_EQ(log.at(1), "GET /dir/file.bin?x=1 200");
    EXPECT_EQ(log.at(2), "GET /missing.bin 404");
    EXPECT_EQ(log.at(4), "GET /_redirect/2/dir/file.bin 302");
    EXPECT_EQ(log.back(), "GET /dir/file.bin 200"); // the plain-http hop was followed
}

TEST_F(VendorServerTest, DropsTheFirstRequestsOfAnUrl) {
    VendorServer server(site.path());
    const std::string url = server.url("_drop/1000/2/dir/file.bin");
    // The 2 in the URL is the number of cut answers and the 1000 their length; the third fetch of
    // the same URL is whole.
    for (int i = 0; i < 2; ++i) {
        const Fetched dropped = fetch(url, server.caFile());
        // Any failure code will do, since the exact prefix below shows where the body was cut.
        EXPECT_NE(dropped.code, CURLE_OK);
        EXPECT_EQ(dropped.body, content.substr(0, 1000));
    }
    const Fetched whole = fetch(url, server.caFile());
    EXPECT_EQ(whole.code, CURLE_OK);
    EXPECT_EQ(whole.body, content);
}

TEST_F(VendorServerTest, StallsAfterTheHeadersAndSomeBytes) {
    VendorServer server(site.path());
    Limits limits;
    limits.lowSpeedSeconds = 1;
    const Fetched stalled =
        fetch(server.url("_stall/40/dir/file.bin"), server.caFile(), false, limits);
    EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(stalled.status, 200);
    EXPECT_EQ(stalled.body, content.substr(0, 40));
    // Every request stalls.
    EXPECT_EQ(fetch(server.url("_stall/40/dir/file.bin"), server.caFile(), false, limits).code,
              CURLE_OPERATION_TIMEDOUT);
}

TEST_F(VendorServerTest, StallsOnceThenServesWhole) {
    VendorServer server(site.path());
    const std::string url = server.url("_stall_once/40/dir/file.bin");
    Limits limits;
    limits.lowSpeedSeconds = 1;
    const Fetched first = fetch(url, server.caFile(), false, limits);
    EXPECT_EQ(first.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(first.body, content.substr(0, 40));
    // The same one-second limit applies, so the second answer must arrive without a stall to
    // succeed.
    const Fetched second = fetch(url, server.caFile(), false, limits);
    EXPECT_EQ(second.code, CURLE_OK);
    EXPECT_EQ(second.body, content);
}

TEST_F(VendorServerTest, TricklesOneBytePerSecond) {
    VendorServer server(site.path());
    Limits limits;
    // A limit on the total time ends the fetch at 2.5 s, whatever the rate of the trickle.
    limits.totalMs = 2500;
    const Fetched got = fetch(server.url("_trickle/dir/file.bin"), server.caFile(), false, limits);
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got.status, 200);
    // About two bytes in 2.5 s; a loaded machine may see one more or one less.
    EXPECT_GE(got.body.size(), 1u);
    EXPECT_LE(got.body.size(), 4u);
    EXPECT_EQ(got.body, content.substr(0, got.body.size()));
}

TEST_F(VendorServerTest, TheSilentPortNeverAnswersTheTlsHello) {
    VendorServer server(site.path());
    Limits limits;
    // The connect limit covers the TLS handshake too, so it ends a wait in which TCP has connected
    // but the hello gets no answer.
    limits.connectMs = 1000;
    const Fetched got = fetch(server.silentUrl("dir/file.bin"), server.caFile(), false, limits);
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.body.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(VendorServerTest, RefusesPathsOutsideTheRoot) {
    TempDir base;
    // The file really exists one level above the served root, so the 404 cannot come from its
    // absence.
    write_file(base / "outside-of-site.txt", "secret");
    boost::filesystem::create_directories(base / "site");
    VendorServer server(base / "site");
    // libcurl resolves a plain "../" itself before sending, hence the percent-encoded dots.
    const Fetched got = fetch(server.url("%2e%2e/outside-of-site.txt"), server.caFile());
    EXPECT_EQ(got.status, 404);
}

TEST(ZipBuilderTest, WritesEntriesThatMinizipReadsBack) {
    TempDir dir;
    ZipEntryOptions stored;
    stored.deflate = false;
    // The seconds are even because DOS times count in steps of two; 31 could not be read back
    // exactly.
    stored.time = {1999, 12, 31, 23, 58, 30};
    ZipBuilder()
        .file("a.txt", "alpha", stored)
        .unixFile("bin/run", "#!/bin/sh\n", 0755)
        .folder("empty")
        .write(dir / "t.zip");

    unzFile zip = unzOpen64((dir / "t.zip").c_str());
    ASSERT_NE(zip, nullptr);
    unz_file_info64 info{};
    char name[64] = {};
    ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    EXPECT_STREQ(name, "a.txt");
    EXPECT_EQ(info.compression_method, 0u);
    EXPECT_EQ(info.tmu_date.tm_year, 1999u);
    // minizip counts months from 0, so the builder's 12 comes back as 11.
    EXPECT_EQ(info.tmu_date.tm_mon, 11u);
    EXPECT_EQ(info.tmu_date.tm_sec, 30u);
    ASSERT_EQ(unzGoToNextFile(zip), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    EXPECT_STREQ(name, "bin/run");
    // The high byte of "version made by" names the host system, 3 being Unix, which tells readers
    // to look for a Unix mode in the external attributes.
    EXPECT_EQ(info.version >> 8, 3u);
    // The mode sits in the upper 16 bits: 0100000 for a regular file plus the 0755 given to
    // unixFile.
    EXPECT_EQ(info.external_fa >> 16, 0100755u);
    ASSERT_EQ(unzGoToNextFile(zip), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    // The builder was given "empty"; the trailing slash is what marks a zip entry as a folder.
    EXPECT_STREQ(name, "empty/");
    unzClose(zip);
}

TEST(ZipBuilderTest, DamageMakesTheEntryFail) {
    TempDir dir;
    ZipEntryOptions stored;
    stored.deflate = false;
    ZipBuilder()
        .file("deflated", std::string(20000, 'd'))
        .file("stored", std::string(20000, 's'), stored)
        .write(dir / "t.zip");
    ZipBuilder::damage(dir / "t.zip", "deflated");
    ZipBuilder::damage(dir / "t.zip", "stored", 100);

    unzFile zip = unzOpen64((dir / "t.zip").c_str());
    ASSERT_NE(zip, nullptr);
    char block[8192];
    ASSERT_EQ(unzLocateFile(zip, "deflated", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    // Damaged deflate data shows up as a negative result from the very first read.
    EXPECT_LT(unzReadCurrentFile(zip, block, sizeof block), 0);
    unzCloseCurrentFile(zip);
    ASSERT_EQ(unzLocateFile(zip, "stored", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    // Stored bytes are copied as they are, so reading reports no damage. minizip compares the CRC
    // on close, and only if the entry was read to its end, so all 20,000 bytes are drained first,
    // in blocks of at most 8192.
    while (unzReadCurrentFile(zip, block, sizeof block) > 0) {
    }
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_CRCERROR);
    unzClose(zip);
}

} // namespace
