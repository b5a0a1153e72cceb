#include "launcher/archive_verification.h"

#include "integrity/hex.h"
#include "integrity/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kBody = "zip bytes";
// Computed from kBody, so changing the body keeps the table and the digest checks in step.
const std::string kHex = integrity::toHex(integrity::sha256(kBody));

struct PlanCase {
    const char* name;
    std::string url;
    std::optional<std::string> size;
    std::optional<std::string> sha256;
    bool keyed;
    const char* refusal; // nullptr: fetched; else a part of the refusal
    bool digest;
    std::vector<std::string> mirrors{}; // held to the same rules as `url`
};

class PlanArchive : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanArchive, FetchesOnlyWhatMayBeFetched) {
    const PlanCase& c = GetParam();
    ArchiveAttributes archive;
    archive.size = c.size;
    archive.sha256 = c.sha256;
    const Result<ArchivePlan, ArchiveRefusal> plan =
        planArchive(c.url, archive, c.keyed, c.mirrors);
    if (c.refusal == nullptr) {
        EXPECT_TRUE(plan.ok()) << plan.cause();
    } else {
        ASSERT_FALSE(plan.ok());
        EXPECT_NE(plan.cause().find(c.refusal), std::string::npos) << plan.cause();
    }
    const std::optional<integrity::ArchiveDigest> digest =
        plan ? plan.value().digest : std::nullopt;
    EXPECT_EQ(digest.has_value(), c.digest);
    if (digest) {
        EXPECT_EQ(digest->size, kBody.size());
        EXPECT_EQ(integrity::toHex(digest->sha256), kHex);
    }
}

// Gives "9". It stays below kBody because globals of one source file are initialised from top to
// bottom.
const std::string kSize = std::to_string(kBody.size());

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanArchive,
    testing::Values(
        PlanCase{"HttpsWithoutDigestUnkeyed", "https://h/a.zip", {}, {}, false, nullptr, false},
        PlanCase{"HttpsWithDigestUnkeyed", "https://h/a.zip", kSize, kHex, false, nullptr, true},
        PlanCase{"HttpWithoutDigestUnkeyed", "http://h/a.zip", {}, {}, false, "plain http", false},
        PlanCase{"UpperCaseSchemeIsHttpToo", "HTTP://h/a.zip", {}, {}, false, "plain http", false},
        PlanCase{"HttpWithDigestUnkeyed", "http://h/a.zip", kSize, kHex, false, nullptr, true},
        PlanCase{"HttpsWithoutDigestKeyed",
                 "https://h/a.zip",
                 {},
                 {},
                 true,
                 "no size and sha256",
                 false},
        PlanCase{"HttpsWithDigestKeyed", "https://h/a.zip", kSize, kHex, true, nullptr, true},
        PlanCase{"HttpWithDigestKeyed", "http://h/a.zip", kSize, kHex, true, nullptr, true},
        PlanCase{"SizeOnly", "https://h/a.zip", kSize, {}, false, "malformed", false},
        PlanCase{"Sha256Only", "http://h/a.zip", {}, kHex, false, "malformed", false},
        PlanCase{"SignedSize", "https://h/a.zip", "+9", kHex, false, "malformed", false},
        PlanCase{"ShortSha256", "https://h/a.zip", kSize, kHex.substr(1), true, "malformed", false},
        PlanCase{"HttpsMirrorsWithoutDigestUnkeyed",
                 "https://h/a.zip",
                 {},
                 {},
                 false,
                 nullptr,
                 false,
                 {"https://m1/a.zip", "https://m2/a.zip"}},
        PlanCase{"HttpMirrorWithoutDigestUnkeyed",
                 "https://h/a.zip",
                 {},
                 {},
                 false,
                 "plain http <http://m2/a.zip>",
                 false,
                 {"https://m1/a.zip", "http://m2/a.zip"}},
        PlanCase{"HttpMirrorWithDigestUnkeyed",
                 "https://h/a.zip",
                 kSize,
                 kHex,
                 false,
                 nullptr,
                 true,
                 {"http://m1/a.zip"}},
        PlanCase{"HttpsMirrorWithoutDigestKeyed",
                 "https://h/a.zip",
                 {},
                 {},
                 true,
                 "no size and sha256",
                 false,
                 {"https://m1/a.zip"}}),
    [](const auto& info) { return std::string(info.param.name); });

integrity::ArchiveDigest digestOf(const std::string& body) {
    integrity::ArchiveDigest digest;
    digest.size = body.size();
    digest.sha256 = integrity::sha256(body);
    return digest;
}

TEST(ArchiveTap, EachAttemptStartsAfresh) {
    ArchiveTap tap(digestOf(kBody));
    tap.startAttempt();
    tap.written("broken off", 10);
    tap.startAttempt();
    tap.written(kBody.data(), 4);
    tap.written(kBody.data() + 4, kBody.size() - 4);
    EXPECT_TRUE(tap.mismatch().ok());
}

// Bodies larger than the hashing thread's queue, in blocks as a download writes them: the
// whole is hashed in order, a byte changed near the end is seen, and an attempt started over
// midway drops what the earlier one had queued.
TEST(ArchiveTap, HashesLargeBodiesInOrderAcrossAttempts) {
    std::string body(3 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 131) >> 7);
    const auto feed = [](ArchiveTap& tap, const std::string& bytes, std::size_t upTo) {
        for (std::size_t at = 0; at < upTo; at += 16384)
            tap.written(bytes.data() + at, std::min<std::size_t>(16384, upTo - at));
    };
    std::string changed = body;
    changed[changed.size() - 5] ^= 1;
    ArchiveTap tap(digestOf(body));
    tap.startAttempt();
    feed(tap, changed, changed.size());
    EXPECT_NE(tap.mismatch().cause().find("SHA-256 differs"), std::string::npos);
    tap.startAttempt();
    feed(tap, changed, changed.size() / 2);
    tap.startAttempt();
    feed(tap, body, body.size());
    EXPECT_TRUE(tap.mismatch().ok());
}

// Asked once by the download's check of each location and again by whoever reads the
// outcome: the same answer, until the next attempt starts.
TEST(ArchiveTap, TheAnswerHoldsUntilTheNextAttempt) {
    ArchiveTap tap(digestOf(kBody));
    tap.startAttempt();
    tap.written("zip bytez", 9);
    const Outcome<ArchiveMismatch> first = tap.mismatch();
    ASSERT_FALSE(first.ok());
    EXPECT_NE(first.cause().find("SHA-256 differs"), std::string::npos) << first.cause();
    const Outcome<ArchiveMismatch> again = tap.mismatch();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.kind(), first.kind());
    EXPECT_EQ(again.cause(), first.cause());
    tap.startAttempt();
    tap.written(kBody.data(), kBody.size());
    EXPECT_TRUE(tap.mismatch().ok());
    EXPECT_TRUE(tap.mismatch().ok());
}

TEST(ArchiveTap, SaysWhatDiffered) {
    struct Case {
        std::string body;
        const char* part;
    };
    for (const Case& c : {Case{kBody + "!", "size 10 differs from the manifest's 9"},
                          Case{"zip bytez", "SHA-256 differs"}}) {
        ArchiveTap tap(digestOf(kBody));
        tap.startAttempt();
        tap.written(c.body.data(), c.body.size());
        const Outcome<ArchiveMismatch> differed = tap.mismatch();
        ASSERT_FALSE(differed.ok()) << c.body;
        EXPECT_NE(differed.cause().find(c.part), std::string::npos) << c.body;
    }
    ArchiveTap untouched(digestOf(kBody));
    const Outcome<ArchiveMismatch> unchecked = untouched.mismatch();
    ASSERT_FALSE(unchecked.ok());
    EXPECT_NE(unchecked.cause(), "");
}

} // namespace
