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

// Checks the test helpers against independent clients: libcurl reads what VendorServer serves and
// minizip reads what ZipBuilder writes. The fixture puts one file into a temporary site folder; a
// test starts its own server, builds URLs with it and passes them to fetch, which returns the curl
// code, status, headers and body. The tests compare these with the file's content, and some also
// with the server's log, which lists requests in the order they were made, so the order of the
// fetches matters there.
struct Fetched {
    long status = 0;
    CURLcode code = CURLE_OK;
    std::string body;
    std::string headers; // of every response, as received
};

// libcurl hands over blocks without a terminating zero, so the length comes from size * count.
// Returning any other number would make libcurl abort the transfer with a write error.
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
              const Limits& limits = {}, const std::vector<std::string>& headers = {}) {
    Fetched result;
    CURL* curl = curl_easy_init();
    curl_slist* sent = nullptr;
    // curl_slist_append copies the text but libcurl keeps only the pointer to the list, so the
    // list has to live until the transfer is over. Without headers it stays null, which adds
    // nothing to the request.
    for (const std::string& header : headers)
        sent = curl_slist_append(sent, header.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, sent);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    // libcurl needs both values: the transfer ends with CURLE_OPERATION_TIMEDOUT once it has
    // stayed below the limit for that many seconds. Zero in both turns the check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedSeconds ? 1024L : 0L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalMs);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Peer verification keeps its default, on, so an https fetch succeeds only if the server's
    // certificate verifies against this file.
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    result.code = curl_easy_perform(curl);
    // With redirects followed this is the status of the last response; it is 0 if none arrived, as
    // when the TLS handshake never ends.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    // Freed only after the handle that refers to it is gone.
    curl_slist_free_all(sent);
    return result;
}

class VendorServerTest : public ::testing::Test {
protected:
    TempDir site{"vendor-site"};
    // 50003 bytes. Only the tail differs from the rest, so a suffix range can be told by its text,
    // while a wrong start within the run of 'v' shows only in the length of the body.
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
    // CURLOPT_FAILONERROR is not set, so the 404 and 503 rows still end with CURLE_OK and only the
    // status tells them apart. The redirecting rows need `follow`, and their expected status is
    // that of the final hop.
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
    // The first five rows match log entries 0 to 4, entry 4 being the first hop of the redirect. A
    // followed redirect logs several requests, so later rows no longer match their index and the
    // last request is taken with back().
    const std::vector<std::string> log = server.requests();
    EXPECT_EQ(log.at(0), "GET /dir/file.bin 200");
    EXPECT_EQ(log.at(1), "GET /dir/file.bin?x=1 200");
    EXPECT_EQ(log.at(2), "GET /missing.bin 404");
    EXPECT_EQ(log.at(4), "GET /_redirect/2/dir/file.bin 302");
    EXPECT_EQ(log.back(), "GET /dir/file.bin 200"); // the plain-http hop was followed
}

// The value of header `name` in `headers` ("Name: value\r\n" lines), or empty.
std::string headerValue(const std::string& headers, const std::string& name) {
    // The match is case-sensitive and takes the first hit, so with several responses in `headers`
    // the value comes from the earliest one that has the header.
    const std::size_t at = headers.find(name + ": ");
    if (at == std::string::npos)
        return std::string();
    // Skips the name, the colon and the space: for "ETag: x" found at 0 the value starts at 4 + 2
    // = 6.
    const std::size_t start = at + name.size() + 2;
    // If no line end follows, the count becomes huge and substr cuts it to the rest of the text.
    return headers.substr(start, headers.find("\r\n", start) - start);
}

TEST_F(VendorServerTest, AnswersRangesAndIfRange) {
    VendorServer server(site.path());
    // Fetched without a range to learn the validators that the If-Range rows send back. It also
    // takes log entry 0, so the row with index n below is logged at n + 1.
    const Fetched plain = fetch(server.url("dir/file.bin"), server.caFile());
    const std::string etag = headerValue(plain.headers, "ETag");
    const std::string modified = headerValue(plain.headers, "Last-Modified");
    // A leading quote marks a strong tag, a weak one would start with W/. If-Range may resume only
    // on a strong match, which the rows below rely on.
    ASSERT_EQ(etag.front(), '"') << plain.headers;
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(headerValue(plain.headers, "Accept-Ranges"), "bytes");
    struct Case {
        std::string path;
        std::vector<std::string> headers;
        long status;
        std::string body;
        std::string contentRange;
    };
    const std::string whole = content;
    const std::size_t size = content.size();
    // The last position in Content-Range is inclusive: for 50003 bytes, "bytes=100-" gives "bytes
    // 100-50002/50003" and a body of 49903 bytes.
    const std::string total = "/" + std::to_string(size);
    // The expected answers fall into three groups. A single range that fits gives 206; "bytes=-3"
    // means the last three bytes, 50000 to 50002, which are "end". A start past the end gives 416
    // with only the size. Two ranges at once, an If-Range that does not match, or a path that
    // switches off tags or ranges gives the whole file with 200. The shift row starts 10 bytes
    // before the requested 100, so its body begins at 90 and Content-Range says so.
    const Case cases[] = {
        {"dir/file.bin",
         {"Range: bytes=100-"},
         206,
         content.substr(100),
         "bytes 100-" + std::to_string(size - 1) + total},
        {"dir/file.bin",
         {"Range: bytes=100-199"},
         206,
         content.substr(100, 100),
         "bytes 100-199" + total},
        {"dir/file.bin",
         {"Range: bytes=-3"},
         206,
         "end",
         "bytes " + std::to_string(size - 3) + "-" + std::to_string(size - 1) + total},
        {"dir/file.bin",
         {"Range: bytes=999999-"},
         416,
         "range not satisfiable\n",
         "bytes */" + std::to_string(size)},
        {"dir/file.bin", {"Range: bytes=0-1,5-6"}, 200, whole, ""},
        {"dir/file.bin",
         {"Range: bytes=100-", "If-Range: " + etag},
         206,
         content.substr(100),
         "bytes 100-" + std::to_string(size - 1) + total},
        {"dir/file.bin", {"Range: bytes=100-", "If-Range: \"other\""}, 200, whole, ""},
        {"dir/file.bin", {"Range: bytes=100-", "If-Range: W/" + etag}, 200, whole, ""},
        {"dir/file.bin",
         {"Range: bytes=100-", "If-Range: " + modified},
         206,
         content.substr(100),
         "bytes 100-" + std::to_string(size - 1) + total},
        {"_noetag/dir/file.bin", {"Range: bytes=100-", "If-Range: " + etag}, 200, whole, ""},
        {"_norange/dir/file.bin", {"Range: bytes=100-"}, 200, whole, ""},
        {"_range_416/dir/file.bin",
         {"Range: bytes=100-"},
         416,
         "range not satisfiable\n",
         "bytes */" + std::to_string(size)},
        {"_range_shift/10/dir/file.bin",
         {"Range: bytes=100-"},
         206,
         content.substr(90),
         "bytes 90-" + std::to_string(size - 1) + total},
    };
    for (const Case& c : cases) {
        // Many rows share one path, so the trace adds the last header, which is the If-Range where
        // there is one.
        SCOPED_TRACE(c.path + " " + c.headers.back());
        const Fetched got = fetch(server.url(c.path), server.caFile(), false, {}, c.headers);
        EXPECT_EQ(got.status, c.status);
        // Compared as a bool so that a mismatch prints the received size instead of two bodies of
        // up to 50 KB.
        EXPECT_TRUE(got.body == c.body) << got.body.size();
        EXPECT_EQ(headerValue(got.headers, "Content-Range"), c.contentRange);
    }
    const std::vector<std::string> log = server.requests();
    // Entry 1 is the first row, since the plain fetch is entry 0; in the same way entries 4 and 5
    // are the 416 row and the one with two ranges.
    EXPECT_EQ(log.at(1),
              "GET /dir/file.bin 206 range=bytes=100- body=" + std::to_string(size - 100));
    EXPECT_EQ(log.at(4), "GET /dir/file.bin 416 range=bytes=999999- body=0");
    EXPECT_EQ(log.at(5), "GET /dir/file.bin 200 range=bytes=0-1,5-6 body=" + std::to_string(size));
    EXPECT_EQ(headerValue(fetch(server.url("_norange/dir/file.bin"), server.caFile()).headers,
                          "Accept-Ranges"),
              "");
}

TEST_F(VendorServerTest, DropsTheFirstRequestsOfAnUrl) {
    VendorServer server(site.path());
    // The same URL is used for all three fetches: the first two break off after 1000 bytes, the
    // third is served whole.
    const std::string url = server.url("_drop/1000/2/dir/file.bin");
    for (int i = 0; i < 2; ++i) {
        const Fetched dropped = fetch(url, server.caFile());
        // Which curl error a dropped connection gives is left open; only success is ruled out.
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
    // The low-speed limit ends the fetch after about a second without data. Without it the call
    // would wait on the stalled connection.
    limits.lowSpeedSeconds = 1;
    const Fetched stalled =
        fetch(server.url("_stall/40/dir/file.bin"), server.caFile(), false, limits);
    EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
    // A status of 200 next to the timeout shows that the headers came through before the stall.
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
    // Keeps the same limit as the first fetch, so a second stall would show as a timeout rather
    // than hang the test.
    const Fetched second = fetch(url, server.caFile(), false, limits);
    EXPECT_EQ(second.code, CURLE_OK);
    EXPECT_EQ(second.body, content);
}

TEST_F(VendorServerTest, TricklesOneBytePerSecond) {
    VendorServer server(site.path());
    Limits limits;
    // The low-speed check stays off and the total time ends the fetch, so the body holds whatever
    // trickled in until then.
    limits.totalMs = 2500;
    const Fetched got = fetch(server.url("_trickle/dir/file.bin"), server.caFile(), false, limits);
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got.status, 200);
    // About two bytes in 2.5 s; a loaded machine may see one more or one less.
    EXPECT_GE(got.body.size(), 1u);
    EXPECT_LE(got.body.size(), 4u);
    // The number of bytes depends on timing, so the body is checked as a prefix of its own length.
    EXPECT_EQ(got.body, content.substr(0, got.body.size()));
}

TEST_F(VendorServerTest, TheSilentPortNeverAnswersTheTlsHello) {
    VendorServer server(site.path());
    Limits limits;
    // The connect limit covers the TLS handshake too, so it ends a connection that is accepted but
    // never answered.
    limits.connectMs = 1000;
    const Fetched got = fetch(server.silentUrl("dir/file.bin"), server.caFile(), false, limits);
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.body.empty());
    // No HTTP request was ever sent, so there is nothing to log.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(VendorServerTest, RefusesPathsOutsideTheRoot) {
    TempDir base;
    // The file really exists next to the served folder, so a 404 cannot come from its absence.
    write_file(base / "outside-of-site.txt", "secret");
    boost::filesystem::create_directories(base / "site");
    VendorServer server(base / "site");
    // libcurl by default resolves a literal "../" itself before sending, hence the percent-encoded
    // dots.
    const Fetched got = fetch(server.url("%2e%2e/outside-of-site.txt"), server.caFile());
    EXPECT_EQ(got.status, 404);
}

TEST(ZipBuilderTest, WritesEntriesThatMinizipReadsBack) {
    TempDir dir;
    ZipEntryOptions stored;
    stored.deflate = false;
    // Zip's DOS times count seconds in steps of two, so an even value such as 30 comes back
    // unchanged.
    stored.time = {1999, 12, 31, 23, 58, 30};
    ZipBuilder()
        .file("a.txt", "alpha", stored)
        .unixFile("bin/run", "#!/bin/sh\n", 0755)
        .folder("empty")
        .write(dir / "t.zip");

    // Opening also selects the first entry, so the first info call needs no move. The entries are
    // expected in the order they were added.
    unzFile zip = unzOpen64((dir / "t.zip").c_str());
    ASSERT_NE(zip, nullptr);
    unz_file_info64 info{};
    char name[64] = {};
    ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    EXPECT_STREQ(name, "a.txt");
    EXPECT_EQ(info.compression_method, 0u);
    EXPECT_EQ(info.tmu_date.tm_year, 1999u);
    // minizip counts months from 0, so December is 11.
    EXPECT_EQ(info.tmu_date.tm_mon, 11u);
    EXPECT_EQ(info.tmu_date.tm_sec, 30u);
    ASSERT_EQ(unzGoToNextFile(zip), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    EXPECT_STREQ(name, "bin/run");
    // The high byte of "version made by" names the host system, and 3 is Unix. Only then do the
    // upper 16 bits of the external attributes hold a Unix mode.
    EXPECT_EQ(info.version >> 8, 3u);
    // 0100000 marks a regular file, added to the permissions 0755.
    EXPECT_EQ(info.external_fa >> 16, 0100755u);
    ASSERT_EQ(unzGoToNextFile(zip), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    // The builder was given "empty"; the trailing slash, which marks a folder in a zip, is added
    // by it.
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
    // Changes data 100 bytes into the entry. Stored bytes have no structure that could break, so
    // only the checksum can reveal this.
    ZipBuilder::damage(dir / "t.zip", "stored", 100);

    unzFile zip = unzOpen64((dir / "t.zip").c_str());
    ASSERT_NE(zip, nullptr);
    char block[8192];
    ASSERT_EQ(unzLocateFile(zip, "deflated", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    // Broken deflate data fail in the read itself, with a negative result.
    EXPECT_LT(unzReadCurrentFile(zip, block, sizeof block), 0);
    unzCloseCurrentFile(zip);
    ASSERT_EQ(unzLocateFile(zip, "stored", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    // minizip compares the CRC on closing, and only when the entry was read to its end. The 20000
    // bytes come as 8192, 8192 and 3616, then 0 ends the loop.
    while (unzReadCurrentFile(zip, block, sizeof block) > 0) {
    }
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_CRCERROR);
    unzClose(zip);
}

} // namespace
