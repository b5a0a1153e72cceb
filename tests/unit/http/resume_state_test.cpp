// ResumeState: what a cut attempt keeps, and what each answer to the range request means.
#include "http/resume_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Answer = ResumeState::Answer;
using Lines = std::vector<std::string>;

// Feeds one attempt's responses (each a list of lines, status line first) as libcurl
// hands them, each ended by its blank line; returns the answer at the last one.
Answer feed(ResumeState& state, const std::vector<Lines>& responses) {
    state.beginAttempt();
    Answer answer = Answer::Pending;
    for (const Lines& response : responses) {
        for (const std::string& line : response)
            EXPECT_EQ(state.headerLine(line + "\r\n"), Answer::Pending) << line;
        answer = state.headerLine("\r\n");
    }
    return answer;
}

const std::string s_etag = "\"v1\"";
const Lines s_first = {"HTTP/1.1 200 OK", "ETag: " + s_etag, "Content-Length: 4000"};

// A state that holds the first 1000 bytes of a 4000-byte body with ETag "v1".
ResumeState cutAt1000() {
    ResumeState state;
    EXPECT_EQ(feed(state, {s_first}), Answer::Whole);
    state.attemptFailed(1000, true, 200);
    EXPECT_EQ(state.rangeStart(), 1000u);
    return state;
}

struct KeptCase {
    const char* name;
    std::vector<Lines> responses;
    std::uint64_t bytesInFile;
    bool intact;
    std::uint64_t rangeStart; // 0: the next attempt starts over
    std::string validator;
};

TEST(ResumeStateTest, WhatACutAttemptKeepsForTheNext) {
    const std::string date = "Last-Modified: Mon, 21 Dec 2026 03:00:00 GMT";
    const std::string dateValue = "Mon, 21 Dec 2026 03:00:00 GMT";
    const KeptCase cases[] = {
        {"strong ETag", {s_first}, 1000, true, 1000, s_etag},
        {"ETag beside Last-Modified",
         {{"HTTP/1.1 200 OK", date, "ETag: \"x\""}},
         1000,
         true,
         1000,
         "\"x\""},
        {"weak ETag: Last-Modified",
         {{"HTTP/1.1 200 OK", "ETag: W/\"x\"", date}},
         1000,
         true,
         1000,
         dateValue},
        {"Last-Modified alone", {{"HTTP/2 200", date}}, 1000, true, 1000, dateValue},
        {"weak ETag alone", {{"HTTP/1.1 200 OK", "ETag: W/\"x\""}}, 1000, true, 0, ""},
        {"no validator", {{"HTTP/1.1 200 OK", "Content-Length: 4000"}}, 1000, true, 0, ""},
        {"Accept-Ranges: none",
         {{"HTTP/1.1 200 OK", "ETag: \"x\"", "Accept-Ranges: none"}},
         1000,
         true,
         0,
         ""},
        {"bytes not all in the file", {s_first}, 1000, false, 0, ""},
        {"nothing received", {s_first}, 0, true, 0, s_etag},
        {"the whole length received", {s_first}, 4000, true, 0, ""},
        {"validator after a redirect",
         {{"HTTP/1.1 302 Found", "Location: /b", "ETag: \"r\""}, s_first},
         1000,
         true,
         1000,
         s_etag},
        {"an error status", {{"HTTP/1.1 503 Busy", "ETag: \"x\""}}, 0, true, 0, ""},
        {"lower-case names", {{"HTTP/1.1 200 OK", "etag:  \"y\"  "}}, 7, true, 7, "\"y\""},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeState state;
        (void)feed(state, c.responses);
        state.attemptFailed(c.bytesInFile, c.intact, 200);
        EXPECT_EQ(state.rangeStart(), c.rangeStart);
        if (c.rangeStart > 0) {
            EXPECT_EQ(state.validator(), c.validator);
        }
    }
}

struct RangedCase {
    const char* name;
    std::vector<Lines> responses;
    Answer answer;
    std::uint64_t bodyOffset;
    long status;              // as libcurl reports it when the attempt then fails
    std::uint64_t rangeStart; // after that failure, with 1500 bytes in the file for Append
};

TEST(ResumeStateTest, WhatEachAnswerToTheRangeRequestMeans) {
    const RangedCase cases[] = {
        {"the rest",
         {{"HTTP/1.1 206 Partial", "Content-Range: bytes 1000-3999/4000"}},
         Answer::Append,
         1000,
         206,
         1500},
        {"the rest, total unknown",
         {{"HTTP/2 206", "content-range: bytes 1000-3999/*"}},
         Answer::Append,
         1000,
         206,
         1500},
        {"after a redirect and a 100",
         {{"HTTP/1.1 301 Moved", "Location: /x"},
          {"HTTP/1.1 100 Continue"},
          {"HTTP/1.1 206 Partial", "Content-Range: bytes 1000-3999/4000"}},
         Answer::Append,
         1000,
         206,
         1500},
        {"starts before the kept length",
         {{"HTTP/1.1 206 Partial", "Content-Range: bytes 900-3999/4000"}},
         Answer::Refuse,
         0,
         206,
         0},
        {"starts after it",
         {{"HTTP/1.1 206 Partial", "Content-Range: bytes 1001-3999/4000"}},
         Answer::Refuse,
         0,
         206,
         0},
        {"stops before the end",
         {{"HTTP/1.1 206 Partial", "Content-Range: bytes 1000-2999/4000"}},
         Answer::Refuse,
         0,
         206,
         0},
        {"another total",
         {{"HTTP/1.1 206 Partial", "Content-Range: bytes 1000-4999/5000"}},
         Answer::Refuse,
         0,
         206,
         0},
        {"no Content-Range", {{"HTTP/1.1 206 Partial"}}, Answer::Refuse, 0, 206, 0},
        {"a malformed one",
         {{"HTTP/1.1 206 Partial", "Content-Range: bytes 1000-x/4000"}},
         Answer::Refuse,
         0,
         206,
         0},
        {"several ranges",
         {{"HTTP/1.1 206 Partial", "Content-Type: multipart/byteranges"}},
         Answer::Refuse,
         0,
         206,
         0},
        {"the whole new file",
         {{"HTTP/1.1 200 OK", "ETag: \"v2\"", "Content-Length: 4100"}},
         Answer::Whole,
         0,
         200,
         1500},
        {"whole, without a validator",
         {{"HTTP/1.1 200 OK", "Content-Length: 4000"}},
         Answer::Whole,
         0,
         200,
         0},
        {"416",
         {{"HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */900"}},
         Answer::Pending,
         0,
         416,
         0},
        {"a passing error", {{"HTTP/1.1 503 Busy"}}, Answer::Pending, 0, 503, 1000},
        {"no response at all", {}, Answer::Pending, 0, 0, 1000},
    };
    for (const RangedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResumeState state = cutAt1000();
        EXPECT_EQ(feed(state, c.responses), c.answer);
        EXPECT_EQ(state.bodyOffset(), c.bodyOffset);
        // A body that came (appended or whole) left more in the file; else it holds the 1000.
        const bool bodyCame = c.answer == Answer::Append || c.answer == Answer::Whole;
        state.attemptFailed(bodyCame ? 1500 : 1000, true, c.status);
        EXPECT_EQ(state.rangeStart(), c.rangeStart);
    }
}

TEST(ResumeStateTest, AWholeBodyCarriesItsOwnValidatorIntoTheNextRange) {
    ResumeState state = cutAt1000();
    EXPECT_EQ(feed(state, {{"HTTP/1.1 200 OK", "ETag: \"v2\"", "Content-Length: 4100"}}),
              Answer::Whole);
    state.attemptFailed(2000, true, 200);
    EXPECT_EQ(state.rangeStart(), 2000u);
    EXPECT_EQ(state.validator(), "\"v2\"");
    // The new total counts: a range ending at the old one is not the rest.
    EXPECT_EQ(feed(state, {{"HTTP/1.1 206 P", "Content-Range: bytes 2000-3999/4000"}}),
              Answer::Refuse);
}

TEST(ResumeStateTest, SeveralCutsInARowKeepGrowing) {
    ResumeState state = cutAt1000();
    for (std::uint64_t kept = 1000; kept < 4000; kept += 1000) {
        EXPECT_EQ(feed(state, {{"HTTP/1.1 206 P",
                                "Content-Range: bytes " + std::to_string(kept) + "-3999/4000"}}),
                  Answer::Append);
        EXPECT_EQ(state.bodyOffset(), kept);
        state.attemptFailed(kept + 1000, true, 206);
    }
    // All 4000 bytes arrived yet the attempt failed: nothing is left to ask for by range.
    EXPECT_EQ(state.rangeStart(), 0u);
}

TEST(ResumeStateTest, APartNobodyAskedForIsRefused) {
    ResumeState state;
    EXPECT_EQ(feed(state, {{"HTTP/1.1 206 P", "Content-Range: bytes 0-3999/4000"}}),
              Answer::Refuse);
    state.attemptFailed(0, true, 206);
    EXPECT_EQ(state.rangeStart(), 0u);
}

TEST(ResumeStateTest, TheCallerGivingUpStartsOver) {
    ResumeState state = cutAt1000();
    EXPECT_EQ(feed(state, {{"HTTP/1.1 206 P", "Content-Range: bytes 1000-3999/4000"}}),
              Answer::Append);
    state.giveUp();
    state.attemptFailed(1000, true, 206);
    EXPECT_EQ(state.rangeStart(), 0u);
}

} // namespace
