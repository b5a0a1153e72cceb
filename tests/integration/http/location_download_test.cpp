// Downloads from several locations of one file: a location that fails gives way to the next,
// the eleven attempts are shared among them, and a body the caller refuses is not fetched
// from that location again.
#include "http/location_download.h"

#include "support/text.h"
#include "transfer_fixture.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>

using test_support::contains;
using test_support::count;
using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;

namespace {

class LocationDownloadTest : public TransferTest {
protected:
    const std::string content = patternBytes(200000);
    void SetUp() override {
        write_file(site / "one/file.bin", content);
        write_file(site / "two/file.bin", content);
        write_file(site / "other/file.bin", patternBytes(200000, 7));
        start();
    }

    // Short limits: a stalled attempt ends after a second.
    DownloadRequest located(const std::string& first, std::vector<std::string> mirrors) const {
        DownloadRequest located = request(first);
        located.mirrors = std::move(mirrors);
        located.limits.connectTimeoutSeconds = 30;
        located.limits.lowSpeedBytesPerSecond = 1024;
        located.limits.lowSpeedSeconds = 1;
        // The body must be `content`, as a size and hash check would demand.
        const std::string expected = content;
        located.accept = [expected](const fs::path& path) {
            return read_file(path.string()) == expected
                       ? HttpOutcome()
                       : HttpOutcome::failure(TransferFailure::Rejected, "not the file");
        };
        return located;
    }

    // A location on this server's port of 127.0.0.2, where nothing listens.
    std::string downUrl(const std::string& path) const {
        std::string address = url(path);
        address.replace(address.find("127.0.0.1"), 9, "127.0.0.2");
        return address;
    }
};

struct FirstLocationCase {
    const char* name;
    const char* path; // of the first location, on the server; empty: a host that is down
};

class FirstLocationFails : public LocationDownloadTest,
                           public ::testing::WithParamInterface<FirstLocationCase> {};

// Whatever is wrong with the first location, the file arrives whole from the second, which
// is asked once, and one line says that the next location follows.
TEST_P(FirstLocationFails, TheSecondServesTheFile) {
    const FirstLocationCase& c = GetParam();
    const std::string first = *c.path ? url(c.path) : downUrl("one/file.bin");
    DownloadRequest located_ = located(first, {url("two/file.bin")});
    testing::internal::CaptureStderr();
    const TransferResult result = downloadFromLocations(located_, {});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.cause() << err;
    EXPECT_EQ(result.savedPath, fs::path(".temp") / "file.bin");
    EXPECT_EQ(read_file(".temp/file.bin"), content);
    EXPECT_EQ(requestsFor("two/file.bin").size(), 1u);
    EXPECT_TRUE(contains(err, "Warning[asHttpDownload]: <")) << err;
    EXPECT_TRUE(contains(err, "attempt 1 of 11: ")) << err;
    EXPECT_TRUE(contains(err, "; next <" + url("two/file.bin") + ">.")) << err;
    EXPECT_FALSE(contains(err, "curl_easy_perform failed")) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstLocationFails,
                         ::testing::Values(FirstLocationCase{"Down", ""},
                                           FirstLocationCase{"Refuses", "_status/503/one/file.bin"},
                                           FirstLocationCase{"NotThere", "missing/file.bin"},
                                           FirstLocationCase{"Stalls", "_stall/5000/one/file.bin"},
                                           FirstLocationCase{"WrongBytes", "other/file.bin"}),
                         [](const ::testing::TestParamInfo<FirstLocationCase>& info) {
                             return info.param.name;
                         });

// Two failing locations share the eleven attempts turn by turn (the first gets attempts 1,
// 3, ..., 11, the second 2, ..., 10), and the failure is the eleventh attempt's, with the
// download's failure lines printed once.
TEST_F(LocationDownloadTest, AttemptsAreSharedAmongFailingLocations) {
    DownloadRequest located_ =
        located(url("_status/503/one/file.bin"), {url("_status/404/two/file.bin")});
    testing::internal::CaptureStderr();
    const TransferResult result = downloadFromLocations(located_, {});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.kind, TransferFailure::Transfer);
    EXPECT_EQ(result.httpStatus, 503);
    EXPECT_EQ(requestsFor("_status/503/one/file.bin").size(), 6u);
    EXPECT_EQ(requestsFor("_status/404/two/file.bin").size(), 5u);
    const std::string performFailed = "Error[asHttpDownload]: curl_easy_perform failed.\n";
    EXPECT_EQ(count(err, performFailed), 1u) << err;
    EXPECT_TRUE(contains(err, "_status/503/one/file.bin> attempt 11 of 11: ")) << err;
    EXPECT_TRUE(contains(err, "_status/404/two/file.bin> attempt 10 of 11: ")) << err;
    EXPECT_FALSE(fs::exists(".temp/file.bin"));
}

// A body that its check refuses is not asked for again from that location: with one
// location the download fails at once, carrying the refusal, and leaves no file.
TEST_F(LocationDownloadTest, ARefusedBodyIsNotFetchedAgain) {
    DownloadRequest located_ = located(url("other/file.bin"), {});
    const TransferResult result = downloadFromLocations(located_, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.kind, TransferFailure::Rejected);
    EXPECT_EQ(result.detail, "not the file");
    EXPECT_EQ(requestsFor("other/file.bin").size(), 1u);
    EXPECT_FALSE(fs::exists(".temp/file.bin"));
}

// A mirror's body lands where the first location's would, whatever the mirror's file is named.
TEST_F(LocationDownloadTest, AMirrorsBodyLandsUnderTheFirstName) {
    write_file(site / "renamed.bin", content);
    DownloadRequest located_ = located(url("_status/500/one/file.bin"), {url("renamed.bin")});
    const TransferResult result = downloadFromLocations(located_, {});
    ASSERT_TRUE(result) << result.cause();
    EXPECT_EQ(read_file(".temp/file.bin"), content);
    EXPECT_FALSE(fs::exists(".temp/renamed.bin"));
}

} // namespace
