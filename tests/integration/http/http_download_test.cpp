// asHttpDownload against the HTTPS vendor server on 127.0.0.1.
#include "http/http_download.h"

#include "transfer_fixture.h"

#include "support/platform_facts.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;

namespace {

// Both texts keep their final newline. s_openFailed is compared with the whole of stderr, while
// s_performFailed is the first of two lines and is checked by expectPerformFailed.
const char* const s_performFailed = "Error[asHttpDownload]: curl_easy_perform failed.\n";
const char* const s_openFailed = "Error[asHttpDownload]: open file failed.\n";

// Negative so that it cannot be mistaken for a real HTTP status or for 0, which stands for a
// transfer that got no HTTP answer.
constexpr long s_anyStatus = -1;

// The lines of a transfer whose 11 attempts failed: the unchanged line, then one with
// the URL as shown, the attempt, libcurl's text (holding `text`) and the HTTP status
// when one came (`status` 0: none; s_anyStatus: not checked).
void expectPerformFailed(const std::string& errors, const std::string& shownUrl, long status,
                         const std::string& text = "") {
    // The prefix spans the first line, its newline and the start of the second line, so what
    // follows it is libcurl's text, the optional status part and ".\n".
    const std::string head = std::string(s_performFailed) + "Error[asHttpDownload]: <" + shownUrl +
                             "> attempt 11 of 11: ";
    // Must stop the helper on a mismatch: with output shorter than the prefix, the substr below
    // would throw std::out_of_range. An ASSERT here returns from this helper, not from the calling
    // test.
    ASSERT_EQ(errors.compare(0, head.size(), head), 0) << errors;
    // One newline ends the fixed line and one ends the detail line. A third would mean that an
    // earlier attempt had printed something too.
    ASSERT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    const std::string detail = errors.substr(head.size());
    // libcurl's texts differ by TLS back-end in case ("certificate", "CertGetCertificateChain").
    const auto lower = [](std::string value) {
        // The unsigned char parameter matters because std::tolower is undefined for negative char
        // values, which bytes outside ASCII can be.
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return value;
    };
    // The default empty `text` is found at position 0, so callers that leave it out check nothing
    // here.
    EXPECT_NE(lower(detail).find(lower(text)), std::string::npos) << detail;
    const std::size_t statusAt = detail.find(" (HTTP status ");
    if (status == 0) {
        EXPECT_EQ(statusAt, std::string::npos) << detail;
        // The closing ".\n" is two characters by itself, so a detail of size 2 would carry no text
        // from libcurl.
        EXPECT_GT(detail.size(), 2u) << "no libcurl text";
    } else if (status != s_anyStatus) {
        // For 404 the rest of the output must be exactly " (HTTP status 404).\n". When the marker
        // is absent, the substring starts at 0 instead of npos, so the check fails and shows the
        // detail rather than throwing.
        EXPECT_EQ(detail.substr(statusAt == std::string::npos ? 0 : statusAt),
                  " (HTTP status " + std::to_string(status) + ").\n")
            << detail;
    }
}

using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The callback holds a reference, so `calls` must outlive the download it is passed to.
ProgressCallback recordInto(Calls& calls) {
    return [&calls](std::uint64_t now, std::uint64_t total) { calls.emplace_back(now, total); };
}

// Tests go through download(), which leaves the captured stderr in `errors` and the full result in
// `last`. Both are overwritten by the next call, so check them before downloading again.
class HttpDownloadTest : public TransferTest {
protected:
    // Longer than both limits set below, 1000 bytes for the request and 100000 for a file, so
    // those transfers are cut in mid-body.
    const std::string content = patternBytes(300000);
    void SetUp() override {
        write_file(site / "dir/file.bin", content);
        write_file(site / "dir/version_update_info.xml", "<xml/>");
        start();
    }

    // Runs a download with stderr captured; returns its result.
    bool download(const std::string& address, const std::string& destination,
                  std::string* saved = nullptr, ProgressCallback progress = {}) {
        // Google Test allows one stderr capture at a time, so a test must not have its own capture
        // open when it calls this.
        testing::internal::CaptureStderr();
        const TransferResult result =
            asHttpDownload(request(address, destination), std::move(progress));
        errors = testing::internal::GetCapturedStderr();
        // Written on success alone; after a failure the caller's string keeps its old value, which
        // is why tests preset it to "untouched".
        if (result && saved)
            *saved = result.savedPath.string();
        last = result;
        return static_cast<bool>(result);
    }
    std::string errors;
    TransferResult last;
};

// The query holds a slash, so the order of cutting matters: taking the part after the last "/"
// before removing the query would name the file "x".
TEST_F(HttpDownloadTest, QueryPartIsCutFromTheFileName) {
    std::string saved = "untouched";
    ASSERT_TRUE(download(url("dir/version_update_info.xml?v=3&lang=zh/x"), ".temp/", &saved));
    EXPECT_EQ(fs::path(saved).generic_string(), ".temp/version_update_info.xml");
    EXPECT_EQ(read_file(".temp/version_update_info.xml"), "<xml/>");
    EXPECT_EQ(errors, "");
}

// The test creates none of the three folder levels. The trailing slash makes the destination a
// folder, to which the URL's file name is added.
TEST_F(HttpDownloadTest, MakesTheFolderWithItsParents) {
    std::string saved;
    ASSERT_TRUE(download(url("dir/file.bin"), "one/two/three/", &saved));
    EXPECT_EQ(fs::path(saved).generic_string(), "one/two/three/file.bin");
    EXPECT_EQ(read_file(saved), content);
}

// What counts is a separator at the end: "out/renamed.dat" has one inside but none at the end, so
// its last part replaces the URL's "file.bin".
TEST_F(HttpDownloadTest, DestinationWithoutSeparatorIsTheFilePath) {
    std::string saved;
    ASSERT_TRUE(download(url("dir/file.bin"), "out/renamed.dat", &saved));
    EXPECT_EQ(saved, "out/renamed.dat");
    EXPECT_EQ(read_file("out/renamed.dat"), content);
    EXPECT_FALSE(fs::exists("out/file.bin"));
}

// With a known length, the total is 300000 in every call, the first number may repeat but not
// fall, and the last call reports the full size. The ASSERT on an empty list protects
// calls.back().
TEST_F(HttpDownloadTest, ReportsKnownLengthProgressUpToTheTotal) {
    Calls calls;
    ASSERT_TRUE(download(url("dir/file.bin"), ".temp/", nullptr, recordInto(calls)));
    ASSERT_FALSE(calls.empty());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, content.size());
        if (i > 0) {
            EXPECT_GE(calls[i].first, calls[i - 1].first);
        }
    }
    EXPECT_EQ(calls.back().first, content.size());
}

// A receiver cannot take the lack of progress calls for a failure: without a length the download
// succeeds and the callback stays silent.
TEST_F(HttpDownloadTest, NoLengthMeansNoProgressButSuccess) {
    Calls calls;
    std::string saved;
    ASSERT_TRUE(download(url("_nolength/dir/file.bin"), ".temp/", &saved, recordInto(calls)));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(read_file(saved), content);
}

TEST_F(HttpDownloadTest, NullSavedPathStillDownloads) {
    ASSERT_TRUE(download(url("dir/file.bin"), ".temp/", nullptr));
    EXPECT_EQ(read_file(".temp/file.bin"), content);
}

// A 404 is retried like a dropped connection, up to 11 attempts. The folder made for the download
// stays; the file does not.
TEST_F(HttpDownloadTest, NotFoundFailsElevenTimesAndLeavesNoFile) {
    std::string saved = "untouched";
    EXPECT_FALSE(download(url("dir/missing.bin"), ".temp/", &saved));
    expectPerformFailed(errors, url("dir/missing.bin"), 404,
                        "The requested URL returned error: 404");
    EXPECT_EQ(saved, "untouched");
    // Comparing the whole list checks the number of requests, their method and their status at
    // once.
    EXPECT_EQ(requestsFor("dir/missing.bin"),
              std::vector<std::string>(11, "GET /dir/missing.bin 404"));
    EXPECT_TRUE(fs::is_directory(".temp"));
    EXPECT_FALSE(fs::exists(".temp/missing.bin"));
}

// The result says why, beside the unchanged line: the kind, the HTTP status, libcurl's text.
TEST_F(HttpDownloadTest, AFailureCarriesItsCause) {
    EXPECT_FALSE(download(url("dir/missing.bin"), ".temp/"));
    expectPerformFailed(errors, url("dir/missing.bin"), 404);
    EXPECT_EQ(last.kind, TransferFailure::Transfer);
    EXPECT_EQ(last.httpStatus, 404);
    EXPECT_NE(last.detail.find("404"), std::string::npos) << last.detail;
    // rfind with position 0 can match only at the start, so this is a prefix test; the libcurl
    // text after the parenthesis is left open.
    EXPECT_EQ(last.cause().rfind("transfer, HTTP status 404 (", 0), 0u) << last.cause();

    // The three kinds come from three stages: a failed transfer, a refused file name, and a folder
    // that cannot be made because "blocker" is a regular file.
    EXPECT_FALSE(download(url("dir/") + "..", ".temp/"));
    EXPECT_EQ(last.kind, TransferFailure::File);
    EXPECT_NE(last.cause().find("unsafe file name <..>"), std::string::npos) << last.cause();

    write_file("blocker", "a file where a folder should be");
    EXPECT_FALSE(download(url("dir/file.bin"), "blocker/sub/"));
    EXPECT_EQ(last.kind, TransferFailure::Folder);
    EXPECT_FALSE(last.detail.empty());
}

// The line after the failure names the URL without its user, password, query and
// fragment, which may hold secrets; libcurl's text of the last attempt.
TEST_F(HttpDownloadTest, TheFailureLineShowsNoQueryNorCredentials) {
    const std::string address = url("dir/missing.bin");
    const std::string withSecrets = "https://someone:hunter2@" +
                                    address.substr(std::string("https://").size()) +
                                    "?token=s3cr3t&x=1#frag";
    EXPECT_FALSE(download(withSecrets, ".temp/"));
    // The plain address is the expected one, so the shown URL must equal it exactly. The loop
    // below then searches the whole output, libcurl's text included.
    expectPerformFailed(errors, address, 404);
    for (const char* secret : {"hunter2", "someone", "s3cr3t", "token", "frag"})
        EXPECT_EQ(errors.find(secret), std::string::npos) << secret << " in " << errors;
}

// A limit of the request reaches the transfer; without one the same file comes whole.
TEST_F(HttpDownloadTest, TheRequestsSizeLimitEndsALargerBody) {
    DownloadRequest limited = request(url("dir/file.bin"));
    limited.limits.maxBytes = 1000;
    testing::internal::CaptureStderr();
    const TransferResult result = asHttpDownload(limited, {});
    // Status 200 shows that the server answered normally and that the limit of 1000 bytes, not an
    // HTTP error, ended the 300000-byte body.
    expectPerformFailed(testing::internal::GetCapturedStderr(), url("dir/file.bin"), 200);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.kind, TransferFailure::Transfer);
    EXPECT_FALSE(fs::exists(".temp/file.bin")) << "the partial body stayed";
    ASSERT_TRUE(download(url("dir/file.bin"), ".temp/"));
    EXPECT_EQ(read_file(".temp/file.bin"), content);
}

// The number in the path counts down with each hop: 5, 4, 3, 2, 1, 0 is five redirects, and 0
// serves the file. From 6, the sixth redirect would lead from 1 to 0 and is not followed, so 0 is
// requested once in the whole test.
TEST_F(HttpDownloadTest, FiveRedirectsPassAndSixFail) {
    std::string saved;
    EXPECT_TRUE(download(url("_redirect/5/dir/file.bin"), ".temp/", &saved));
    EXPECT_EQ(read_file(saved), content);
    EXPECT_FALSE(download(url("_redirect/6/dir/file.bin"), "six/", nullptr));
    expectPerformFailed(errors, url("_redirect/6/dir/file.bin"), s_anyStatus, "redirect");
    EXPECT_EQ(requestsFor("_redirect/6/dir/file.bin").size(), 11u);
    EXPECT_EQ(requestsFor("_redirect/0/dir/file.bin").size(), 1u); // only from the 5-hop chain
}

// From a server that answers every range with the whole file, each retry starts the file
// over (a server with ranges continues it instead: resume_test.cpp).
TEST_F(HttpDownloadTest, RetryAfterDroppedConnectionsHoldsExactlyTheLastBody) {
    std::string saved;
    ASSERT_TRUE(download(url("_norange/_drop/120000/3/dir/file.bin"), ".temp/", &saved));
    EXPECT_EQ(errors, "");
    // Three attempts are cut off and the fourth completes. The empty stderr above shows that
    // failed attempts stay unreported when a later one succeeds.
    EXPECT_EQ(requestsFor("_norange/_drop/120000/3/dir/file.bin").size(), 4u);
    const std::string got = read_file(saved);
    EXPECT_EQ(got.size(), content.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes; the size check
    // before it tells whether data was left over or lost.
    EXPECT_TRUE(got == content);
}

TEST_F(HttpDownloadTest, RedirectFromHttpsToHttpIsRefused) {
    EXPECT_FALSE(download(url("_to_http/dir/file.bin"), ".temp/", nullptr));
    expectPerformFailed(errors, url("_to_http/dir/file.bin"), s_anyStatus);
    // The refused redirect counts as an ordinary failed attempt, so the https address is asked for
    // 11 times.
    EXPECT_EQ(requestsFor("_to_http/dir/file.bin").size(), 11u);
    EXPECT_TRUE(requestsFor("dir/file.bin").empty()); // the plain-http hop was never made
}

TEST_F(HttpDownloadTest, PlainHttpIsStillFetched) {
    const std::string address = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
    std::string saved;
    ASSERT_TRUE(download(address + "_redirect/2/dir/file.bin", "plain/", &saved));
    EXPECT_EQ(read_file(saved), content);
}

TEST_F(HttpDownloadTest, SchemesOtherThanHttpAreRefused) {
    write_file("secret.txt", "not for download");
    // file:///C:/... where paths begin with a drive.
    const fs::path absolute = fs::absolute("secret.txt");
    // A POSIX absolute path brings its own leading slash. One that starts with a drive does not,
    // and without the added slash the drive would stand in the URL's host position.
    const std::string local =
        "file://" + std::string(absolute.has_root_name() ? "/" : "") + absolute.generic_string();
    for (const std::string& address : {local, std::string("ftp://127.0.0.1:1/secret.txt")}) {
        SCOPED_TRACE(address);
        std::string saved = "untouched";
        EXPECT_FALSE(download(address, "got/", &saved));
        // Status 0, because no HTTP answer exists for these schemes; the failure still takes the
        // two-line form with attempt 11 of 11. The local file does exist, so its absence cannot be
        // the cause.
        expectPerformFailed(errors, address, 0);
        EXPECT_EQ(saved, "untouched");
        EXPECT_FALSE(fs::exists("got/secret.txt"));
    }
}

TEST_F(HttpDownloadTest, UnsafeFileNamesAreRefused) {
    // Covers an empty name, the two dot names, backslash and drive forms, and control characters.
    // The \x7f escape ends at "n" because that is no hex digit; a following letter from a to f
    // would be read as part of it.
    const char* const names[] = {"",           ".",         "..",         "..\\..\\evil.txt",
                                 "c:evil.txt", "tab\tname", "line\nname", "del\x7fname"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string saved = "untouched";
        // The added query shows that names are judged after the cut: ".." arrives as "..?q=1" and
        // must still be refused.
        EXPECT_FALSE(download(url("dir/") + name + "?q=1", "safe/", &saved));
        EXPECT_EQ(errors, s_openFailed);
        EXPECT_EQ(saved, "untouched");
    }
    EXPECT_TRUE(server->requests().empty()); // refused before anything was fetched
    // is_empty throws for a path that does not exist, so this also requires that the folder was
    // made before the name was refused.
    EXPECT_TRUE(fs::is_empty("safe"));
}

TEST_F(HttpDownloadTest, ExceptionFromProgressEndsTheDownload) {
    ProgressCallback throwing = [](std::uint64_t, std::uint64_t) {
        throw std::runtime_error("receiver gone");
    };
    // The exception reaches the caller instead of turning into a failed result, so callers with a
    // throwing callback must catch it, as startDownloadTask does when it reports "progress broke".
    EXPECT_THROW((void)asHttpDownload(request(url("dir/file.bin")), throwing), std::runtime_error);
    EXPECT_EQ(requestsFor("dir/file.bin").size(), 1u); // not retried
}

TEST_F(HttpDownloadTest, UnwritableFolderFailsWithOneLine) {
    write_file("blocker", "a file where a folder should be");
    std::string saved = "untouched";
    EXPECT_FALSE(download(url("dir/file.bin"), "blocker/sub/", &saved));
    // The message names the folder without its trailing slash, and there is no curl_easy_perform
    // line, since the failure comes before the transfer.
    EXPECT_EQ(errors, "Error[asHttpDownload]: create_directories <blocker/sub> failed.\n");
    EXPECT_EQ(saved, "untouched");
}

// A full disk, as a file-size limit in a child process: every attempt stops at the first
// failed write, and the result is false.
TEST_F(HttpDownloadTest, FullDiskFailsEveryAttempt) {
    const std::string log = work / "child-stderr";
    const std::string address = url("dir/file.bin");
    // The child returns 1 if the download succeeded and 0 if it failed, so 0 is the wanted status.
    // Its stderr goes to the log file, and an empty optional means the limit cannot be set here.
    const std::optional<int> status = test_support::runWithFileSizeLimit(
        100000, log, [&] { return asHttpDownload(request(address), {}) ? 1 : 0; });
    if (!status)
        GTEST_SKIP() << "no file-size limits on this platform";
    EXPECT_EQ(*status, 0) << "the download reported success on a full disk";
    // The status is 200 because the answer itself was good; writing past 100000 bytes is what
    // failed.
    expectPerformFailed(read_file(log), address, 200);
    EXPECT_EQ(requestsFor("dir/file.bin").size(), 11u);
    EXPECT_FALSE(fs::exists(".temp/file.bin")) << "the partial body stayed";
}

// start(false) leaves the client without the CA that signed the server's certificate, so the
// handshake fails and no HTTP status exists.
class UntrustedServerTest : public TransferTest {
protected:
    void SetUp() override {
        write_file(site / "file.bin", "payload");
        start(false);
    }
};

TEST_F(UntrustedServerTest, CertificateOfAnUnknownCaFails) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(asHttpDownload(request(url("file.bin")), {}));
    expectPerformFailed(testing::internal::GetCapturedStderr(), url("file.bin"), 0, "certificate");
    EXPECT_TRUE(server->requests().empty()); // no request got past the handshake
    EXPECT_FALSE(fs::exists(".temp/file.bin"));
}

TEST_F(UntrustedServerTest, AnotherCaInTheBundleDoesNotHelp) {
    test_support::TempDir otherCerts{"other-ca"};
    {
        // A second server only to have a second, unrelated CA made.
        test_support::VendorServer other(site.path(), 0, otherCerts.path());
        // The bundle is now present and readable but holds a CA that did not sign this server's
        // certificate, so the failure cannot come from a missing bundle. The second server may end
        // after the copy, as its CA file is all that is needed.
        fs::copy_file(other.caFile(), "curl-ca-bundle.crt");
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(asHttpDownload(request(url("file.bin")), {}));
    expectPerformFailed(testing::internal::GetCapturedStderr(), url("file.bin"), 0, "certificate");
    EXPECT_TRUE(server->requests().empty());
}

// Texts are asked for compressed, archives as they are; a body in an encoding libcurl knows
// is decoded whether asked for or not (object stores send gzip unasked), and any other is
// refused with a cause that names it.
struct EncodingCase {
    const char* name;
    const char* path;
    bool compressible;
    // Ignored when `cause` is set, since a refused body leaves no file to compare.
    const char* body;  // expected content; nullptr: the file's
    const char* cause; // nullptr: success
};

TEST_F(HttpDownloadTest, EncodingsAreAskedForByKindAndDecodedOrNamed) {
    // A libcurl without zlib asks for nothing it cannot inflate, and names gzip when sent it.
    const bool inflates = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_LIBZ) != 0;
    // Null when libcurl can inflate, which turns the two gzip rows into expected successes;
    // otherwise the same rows expect this refusal.
    const char* const gzipRefused =
        inflates ? nullptr : "the body's Content-Encoding <gzip> cannot be decoded";
    // The _accept_encoding address answers with the Accept-Encoding value it received, so the
    // downloaded file shows what the request asked for.
    const std::vector<EncodingCase> cases{
        {"text asks for gzip", "_accept_encoding/dir/file.bin", true,
         inflates ? "gzip, deflate" : "identity", nullptr},
        {"archive asks for identity", "_accept_encoding/dir/file.bin", false, "identity", nullptr},
        {"gzip asked for", "_gzip/dir/file.bin", true, nullptr, gzipRefused},
        {"gzip unasked", "_gzip/dir/file.bin", false, nullptr, gzipRefused},
        {"unknown encoding", "_encoded/x-vendor/dir/file.bin", true, nullptr,
         "the body's Content-Encoding <x-vendor> cannot be decoded"},
    };
    for (const EncodingCase& c : cases) {
        // Every case writes to the same path, so the file of one case is still there when the next
        // begins.
        DownloadRequest asked = request(url(c.path), ".temp/got.bin");
        asked.compressible = c.compressible;
        testing::internal::CaptureStderr();
        const TransferResult result = asHttpDownload(asked, {});
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.cause) {
            EXPECT_FALSE(result) << c.name;
            EXPECT_NE(result.detail.find(c.cause), std::string::npos)
                << c.name << ": " << result.detail;
            EXPECT_NE(err.find(c.cause), std::string::npos) << c.name << ": " << err;
            // The unknown encoding comes last, after successful cases have left got.bin behind
            // where gzip is supported, so a failed download must also leave no earlier file at its
            // target.
            EXPECT_FALSE(fs::exists(".temp/got.bin")) << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name << ": " << result.cause();
        EXPECT_TRUE(read_file(".temp/got.bin") == (c.body ? std::string(c.body) : content))
            << c.name;
    }
}

} // namespace
