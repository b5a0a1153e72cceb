// The limits that the workflow's downloads carry, as a table.
#include "launcher/download_limits.h"

#include <gtest/gtest.h>

namespace {

struct LimitsCase {
    const char* name;
    TransferLimits limits;
    TransferLimits expected;
};

std::ostream& operator<<(std::ostream& out, const LimitsCase& c) {
    return out << c.name;
}

TransferLimits made(long connect, long bytesPerSecond, long seconds, std::uint64_t maxBytes,
                    std::uint64_t minFree, long deadline) {
    TransferLimits limits;
    limits.deadlineSeconds = deadline;
    limits.connectTimeoutSeconds = connect;
    limits.lowSpeedBytesPerSecond = bytesPerSecond;
    limits.lowSpeedSeconds = seconds;
    limits.maxBytes = maxBytes;
    limits.minFreeBytes = minFree;
    return limits;
}

DownloadPace pace(long connect, long bytes, long seconds) {
    DownloadPace made;
    made.connectTimeoutSeconds = connect;
    made.lowSpeedBytesPerSecond = bytes;
    made.lowSpeedSeconds = seconds;
    return made;
}

class DownloadLimitsTest : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(DownloadLimitsTest, CarryThePaceAndTheStagesSizes) {
    const TransferLimits& got = GetParam().limits;
    const TransferLimits& want = GetParam().expected;
    EXPECT_EQ(got.connectTimeoutSeconds, want.connectTimeoutSeconds);
    EXPECT_EQ(got.lowSpeedBytesPerSecond, want.lowSpeedBytesPerSecond);
    EXPECT_EQ(got.lowSpeedSeconds, want.lowSpeedSeconds);
    EXPECT_EQ(got.maxBytes, want.maxBytes);
    EXPECT_EQ(got.minFreeBytes, want.minFreeBytes);
    EXPECT_EQ(got.deadlineSeconds, want.deadlineSeconds);
}

// The launcher's pace: 15 s to connect; below 1 KiB/s for 20 s ends an attempt (a manifest
// at 70 B/s too); each download has 60 s plus its expected size at 16 KiB/s, the manifest
// its largest size.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadLimitsTest,
    ::testing::Values(LimitsCase{"manifest", manifestLimits(DownloadPace()),
                                 made(15, 1024, 20, 16 << 20, 0, 60 + 1024)},
                      LimitsCase{"archiveOfUnknownSize", archiveLimits(DownloadPace(), 0),
                                 made(15, 1024, 20, 0, 64 << 20, 0)},
                      LimitsCase{"archiveOfKnownSize", archiveLimits(DownloadPace(), 123456789),
                                 made(15, 1024, 20, 123456789, 64 << 20, 60 + 7536)},
                      LimitsCase{"oneByte", archiveLimits(DownloadPace(), 1),
                                 made(15, 1024, 20, 1, 64 << 20, 61)},
                      LimitsCase{"shortWindow", archiveLimits(pace(2, 1024, 3), 0),
                                 made(2, 1024, 3, 0, 64 << 20, 0)},
                      LimitsCase{"noWindow", manifestLimits(pace(0, 1024, 0)),
                                 made(0, 0, 0, 16 << 20, 0, 60 + 1024)}),
    [](const auto& info) { return std::string(info.param.name); });

// Eleven attempts spaced 0, 0.25, 0.5, 1, 2, 4, 4, ... s: about 24 s of waiting in all, so
// that a server down for a second or a short network blip is outlasted.
TEST(RetryWait, AttemptsAreSpacedUpToFourSeconds) {
    DownloadPace spaced;
    spaced.retryBaseMilliseconds = 250;
    const TransferLimits limits = manifestLimits(spaced);
    EXPECT_EQ(archiveLimits(spaced, 0).retryBaseMilliseconds, 250);
    const long expected[] = {0, 0, 250, 500, 1000, 2000, 4000, 4000, 4000, 4000, 4000};
    long total = 0;
    for (int attempt = 1; attempt <= 11; ++attempt) {
        const long wait = static_cast<long>(retryWait(limits, attempt).count());
        EXPECT_EQ(wait, expected[attempt - 1]) << "before attempt " << attempt;
        total += wait;
    }
    EXPECT_EQ(total, 23750);
    EXPECT_EQ(retryWait(limits, 40).count(), 4000);
    TransferLimits atOnce;
    for (int attempt = 1; attempt <= 11; ++attempt)
        EXPECT_EQ(retryWait(atOnce, attempt).count(), 0) << attempt;
}

} // namespace
