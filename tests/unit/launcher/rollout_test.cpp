// The staged rollout's rules as tables: how its attributes are read, how the percentage
// grows by the day, and the folders' buckets (stable, spread evenly, drawn anew per release).
#include "launcher/rollout.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

// 2026-03-01T12:00:00Z, in seconds since 1970.
constexpr std::int64_t s_march = 1772366400;
constexpr std::int64_t s_day = 86400;

struct ParseCase {
    const char* name;
    std::optional<std::string> percent, since, perDay;
    bool read;
    unsigned wantPercent = 0;
    std::int64_t wantSince = 0;
    unsigned wantPerDay = 0;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    return out << c.name;
}

class ParseRolloutTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRolloutTest, ReadsOrRefuses) {
    const ParseCase& c = GetParam();
    RolloutRule rule;
    rule.percent = 77; // unchanged on refusal
    const Outcome<RolloutRefusal> read = parseRollout({c.percent, c.since, c.perDay}, rule);
    ASSERT_EQ(read.ok(), c.read) << read.cause();
    if (!read) {
        EXPECT_EQ(rule.percent, 77u);
        EXPECT_NE(read.cause().find("rollout"), std::string::npos) << read.cause();
        return;
    }
    EXPECT_EQ(rule.percent, c.wantPercent);
    EXPECT_EQ(rule.since, c.wantSince);
    EXPECT_EQ(rule.perDay, c.wantPerDay);
}

const std::string s_since = "2026-03-01T12:00:00Z";

INSTANTIATE_TEST_SUITE_P(
    Table, ParseRolloutTest,
    ::testing::Values(
        ParseCase{"NoneIsEveryFolder", {}, {}, {}, true, 100},
        ParseCase{"Zero", "0", {}, {}, true, 0}, ParseCase{"Fifty", "50", {}, {}, true, 50},
        ParseCase{"Hundred", "100", {}, {}, true, 100},
        ParseCase{"WithSince", "5", s_since, {}, true, 5, s_march},
        ParseCase{"PerDay", "5", s_since, "20", true, 5, s_march, 20},
        ParseCase{"LeapDay", "5", "2028-02-29T00:00:00Z", {}, true, 5, 1835395200},
        ParseCase{"Epoch", "5", "1970-01-01T00:00:00Z", {}, true, 5, 0},
        ParseCase{"AboveHundred", "101", {}, {}, false}, ParseCase{"Negative", "-1", {}, {}, false},
        ParseCase{"Signed", "+5", {}, {}, false}, ParseCase{"Spaced", " 5", {}, {}, false},
        ParseCase{"Fraction", "5.5", {}, {}, false}, ParseCase{"Percent", "5%", {}, {}, false},
        ParseCase{"Empty", "", {}, {}, false}, ParseCase{"Long", "0050", {}, {}, false},
        ParseCase{"NoRollout", {}, s_since, {}, false},
        ParseCase{"PerDayAlone", {}, {}, "5", false},
        ParseCase{"PerDayWithoutSince", "5", {}, "5", false},
        ParseCase{"PerDayAboveHundred", "5", s_since, "101", false},
        ParseCase{"PerDayEmpty", "5", s_since, "", false},
        ParseCase{"NoLeapDay", "5", "2027-02-29T00:00:00Z", {}, false},
        ParseCase{"Month13", "5", "2026-13-01T00:00:00Z", {}, false},
        ParseCase{"Hour24", "5", "2026-03-01T24:00:00Z", {}, false},
        ParseCase{"NoZone", "5", "2026-03-01T12:00:00", {}, false},
        ParseCase{"OtherZone", "5", "2026-03-01T12:00:00+01:00", {}, false},
        ParseCase{"Space", "5", "2026-03-01 12:00:00Z", {}, false},
        ParseCase{"DateOnly", "5", "2026-03-01", {}, false}));

struct PercentCase {
    const char* name;
    unsigned percent, perDay;
    std::int64_t now;
    unsigned want;
};

std::ostream& operator<<(std::ostream& out, const PercentCase& c) {
    return out << c.name;
}

class RolloutPercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(RolloutPercentTest, GrowsByWholeDays) {
    const PercentCase& c = GetParam();
    EXPECT_EQ(rolloutPercent(RolloutRule{c.percent, s_march, c.perDay}, c.now), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RolloutPercentTest,
    ::testing::Values(PercentCase{"BeforeSince", 10, 20, s_march - 5 * s_day, 10},
                      PercentCase{"AtSince", 10, 20, s_march, 10},
                      PercentCase{"NotYetADay", 10, 20, s_march + s_day - 1, 10},
                      PercentCase{"OneDay", 10, 20, s_march + s_day, 30},
                      PercentCase{"FourDays", 10, 20, s_march + 4 * s_day + 3600, 90},
                      PercentCase{"Capped", 10, 20, s_march + 5 * s_day, 100},
                      PercentCase{"FarLater", 10, 20, s_march + 100000 * s_day, 100},
                      PercentCase{"NoGrowth", 10, 0, s_march + 50 * s_day, 10},
                      PercentCase{"StoppedAtZero", 0, 0, s_march + 50 * s_day, 0},
                      PercentCase{"FromZero", 0, 25, s_march + 2 * s_day, 50},
                      PercentCase{"Hundred", 100, 0, s_march, 100}));

TEST(RolloutTakesTest, ZeroNoneFiftyHalfHundredAll) {
    for (unsigned bucket = 0; bucket < 100; ++bucket) {
        EXPECT_FALSE(rolloutTakes(bucket, 0)) << bucket;
        EXPECT_EQ(rolloutTakes(bucket, 50), bucket < 50) << bucket;
        EXPECT_TRUE(rolloutTakes(bucket, 100)) << bucket;
    }
}

// Pinned: the same id and version give the same bucket in every run and every build (the
// values are SHA-256 as Python's hashlib computes it).
TEST(RolloutBucketTest, IsStable) {
    struct Pinned {
        const char* id;
        const char* version;
        unsigned bucket;
    };
    for (const Pinned& p :
         {Pinned{"low", "0.2.5", 72}, Pinned{"low", "0.2.1", 23}, Pinned{"low", "0.2.6", 1},
          Pinned{"high", "0.2.1", 96}, Pinned{"a", "0.2.5", 18}, Pinned{"b", "0.2.5", 87},
          Pinned{"folder-4", "0.2.5", 9}})
        EXPECT_EQ(rolloutBucket(p.id, p.version), p.bucket) << p.id << " " << p.version;
}

// 20000 ids, fixed: the counts are the same in every run, so the tolerances (about five
// standard deviations) cannot fail by chance; a skewed or constant bucket fails them.
TEST(RolloutBucketTest, SpreadsEvenlyAndIsDrawnAnewPerRelease) {
    constexpr int s_ids = 20000;
    std::array<int, 100> counts{};
    int belowHalfBoth = 0;
    int belowHalfFirst = 0;
    for (int i = 0; i < s_ids; ++i) {
        const std::string id = "folder-" + std::to_string(i);
        const unsigned first = rolloutBucket(id, "0.2.5");
        const unsigned second = rolloutBucket(id, "0.2.6");
        ASSERT_LT(first, 100u);
        ++counts[first];
        belowHalfFirst += first < 50;
        belowHalfBoth += first < 50 && second < 50;
    }
    for (unsigned bucket = 0; bucket < 100; ++bucket) {
        EXPECT_GT(counts[bucket], 130) << bucket;
        EXPECT_LT(counts[bucket], 270) << bucket;
    }
    // Half of the folders below 50 %, and of those half again for the next release.
    EXPECT_NEAR(belowHalfFirst, s_ids / 2, 400);
    EXPECT_NEAR(belowHalfBoth, s_ids / 4, 400);
}

} // namespace
