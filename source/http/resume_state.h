// What one download keeps between its attempts so that a cut body continues with a
// range request instead of starting again: the bytes the file holds, and the validator
// (strong ETag, else Last-Modified) of the body they belong to, sent as If-Range so that
// a file changed on the server comes whole instead of being spliced. Pure logic on the
// download's thread; lives for one download, so nothing is resumed across runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ResumeState {
public:
    // What the response whose headers just ended means for the file.
    enum class Answer {
        Pending, // not the final response, or an error status: the file stays as it is
        Whole,   // a whole body: what the file holds goes, the body starts at byte 0
        Append,  // the rest of the kept body: it is appended to the file
        Refuse,  // a range that does not continue the file: the attempt ends, the next starts over
    };

    // The first byte the next attempt asks for; 0: no range, the attempt starts from zero.
    [[nodiscard]] std::uint64_t rangeStart() const { return m_kept; }
    // The If-Range value for a ranged attempt.
    [[nodiscard]] const std::string& validator() const { return m_validator; }
    // The whole body's length, when the last whole answer declared it.
    [[nodiscard]] std::optional<std::uint64_t> total() const { return m_total; }
    // The last whole answer said "Accept-Ranges: bytes".
    [[nodiscard]] bool acceptsRanges() const { return m_acceptsRanges; }

    // Before each attempt (after the file was truncated when rangeStart() is 0).
    void beginAttempt();

    // One header line as libcurl hands it: a status line, a field, or the blank line that
    // ends a response's headers. Returns the answer at the blank line, else Pending.
    [[nodiscard]] Answer headerLine(std::string_view line);

    // Where the current attempt's body lies in the file: rangeStart() once a range was
    // answered with Append, else 0. Progress adds it to libcurl's counts.
    [[nodiscard]] std::uint64_t bodyOffset() const;

    // The download's caller found the file does not hold rangeStart() bytes: start over.
    void giveUp();

    // After a failed attempt: the file holds `bytesInFile` bytes, all of them written and
    // flushed when `intact`; `status` is the last response's code (0 without one). Keeps
    // them for a range request when the body they belong to has a validator and they are
    // not yet the whole body; otherwise the next attempt starts from zero.
    void attemptFailed(std::uint64_t bytesInFile, bool intact, long status);

private:
    // The response being read.
    struct Response {
        long status = 0;
        std::string etag;
        std::string lastModified;
        std::string contentRange;
        std::optional<std::uint64_t> contentLength;
        bool location = false;
        bool noRanges = false;    // "Accept-Ranges: none"
        bool bytesRanges = false; // "Accept-Ranges: bytes"
    };

    std::uint64_t m_kept = 0;
    std::string m_validator;
    std::optional<std::uint64_t> m_total; // the whole body's length, when the server said it
    bool m_acceptsRanges = false;
    std::uint64_t m_asked = 0;         // rangeStart() of the current attempt
    Answer m_answer = Answer::Pending; // of the current attempt's final response
    Response m_response;

    Answer endOfHeaders();
    Answer answerRange();
    void startOver();
};
