/*
 * Decides, from the headers of an HTTP response, whether a download's next body bytes replace the
 * file or continue it. An attempt starts with beginAttempt(), feeds its header lines to
 * headerLine(), and gets its verdict at the blank line that ends the headers. A whole answer
 * stores the validator and length of the new body, and a later 206 is checked against that length
 * and the offset asked for. After a failure attemptFailed() uses the last verdict and the stored
 * validator to choose the next offset, so it must run before beginAttempt() resets the verdict.
 */
#include "http/resume_state.h"

#include <cctype>
#include <charconv>

namespace {

// The result is a view into the caller's characters, valid as long as they are. The casts keep
// bytes above 127 from reaching isspace as negative values, which is undefined.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Header names and units compare without regard to case, so "etag" matches "ETag".
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Plain decimal digits filling `text` whole.
bool number(std::string_view text, std::uint64_t& out) {
    if (text.empty())
        return false;
    // from_chars stops at the first character that is no digit, so the end check refuses "12x". A
    // sign, a blank or a value beyond 64 bits fails as well.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" (total unknown).
struct ContentRange {
    std::uint64_t first = 0;
    // Inclusive: the last byte's own position, not one past it.
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
};

std::optional<ContentRange> parseContentRange(std::string_view text) {
    constexpr std::string_view unit = "bytes ";
    if (text.size() < unit.size() || !sameName(text.substr(0, unit.size()), unit))
        return std::nullopt;
    text = trimmed(text.substr(unit.size()));
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    // With the slash known to follow the dash, the length slash - dash - 1 below cannot wrap
    // around.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    ContentRange range;
    if (!number(text.substr(0, dash), range.first) ||
        !number(text.substr(dash + 1, slash - dash - 1), range.last) || range.last < range.first)
        return std::nullopt;
    const std::string_view total = text.substr(slash + 1);
    if (total != "*") {
        std::uint64_t value = 0;
        // Positions count from 0, so a body of 1000 bytes ends at 999 and a last of 1000 is
        // refused.
        if (!number(total, value) || range.last >= value)
            return std::nullopt;
        range.total = value;
    }
    return range;
}

// "HTTP/1.1 206 Partial Content", "HTTP/2 200": the code, or 0.
long statusOf(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return 0;
    std::string_view rest = line.substr(space + 1);
    // HTTP/2 has no reason phrase, so the code may end at the line break or at the end of the
    // view.
    const std::size_t end = rest.find_first_of(" \r\n");
    std::uint64_t code = 0;
    if (!number(rest.substr(0, end), code) || code > 999)
        return 0;
    return static_cast<long>(code);
}

} // namespace

void ResumeState::beginAttempt() {
    // The offset is fixed for the attempt; answerRange() and bodyOffset() work with it. The
    // validator and total stay, since they describe the bytes already in the file.
    m_asked = m_kept;
    m_answer = Answer::Pending;
    m_response = Response();
}

ResumeState::Answer ResumeState::headerLine(std::string_view line) {
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new status line drops the fields of the response before it, so a redirect's ETag or
        // length cannot be taken for the final one's.
        m_response = Response();
        m_response.status = statusOf(line);
        return Answer::Pending;
    }
    const std::string_view field = trimmed(line);
    if (field.empty())
        return endOfHeaders();
    // Splitting at the first colon leaves the colons of a Last-Modified time in the value.
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return Answer::Pending;
    const std::string_view name = trimmed(field.substr(0, colon));
    const std::string_view value = trimmed(field.substr(colon + 1));
    if (sameName(name, "ETag"))
        m_response.etag = std::string(value);
    else if (sameName(name, "Last-Modified"))
        m_response.lastModified = std::string(value);
    else if (sameName(name, "Content-Range"))
        m_response.contentRange = std::string(value);
    else if (sameName(name, "Location"))
        m_response.location = true;
    else if (sameName(name, "Accept-Ranges")) {
        m_response.noRanges = sameName(value, "none");
        m_response.bytesRanges = sameName(value, "bytes");
    } else if (sameName(name, "Content-Length")) {
        // A length that does not parse stays unset, and the body's total is then unknown.
        std::uint64_t length = 0;
        if (number(value, length))
            m_response.contentLength = length;
    }
    return Answer::Pending;
}

ResumeState::Answer ResumeState::endOfHeaders() {
    const long status = m_response.status;
    // Informational answers and followed redirects precede the final response; an error
    // status ends the attempt without a body (libcurl fails on it).
    if (status < 200 || status >= 400 || (status >= 300 && m_response.location))
        return Answer::Pending;
    if (status == 206) {
        // A 206 leaves the validator and total alone, so a body cut a second time can be continued
        // again.
        m_answer = answerRange();
        return m_answer;
    }
    // A whole body, whether or not a range was asked for (a server that ignores Range,
    // or an If-Range that no longer matches: the file changed).
    m_validator.clear();
    // A server that declares no ranges leaves the validator empty, which makes attemptFailed()
    // start over.
    if (!m_response.noRanges) {
        // If-Range takes only a strong validator.
        if (!m_response.etag.empty() && m_response.etag.compare(0, 2, "W/") != 0)
            m_validator = m_response.etag;
        else
            m_validator = m_response.lastModified;
    }
    m_total = m_response.contentLength;
    m_acceptsRanges = m_response.bytesRanges;
    m_answer = Answer::Whole;
    return m_answer;
}

ResumeState::Answer ResumeState::answerRange() {
    if (m_asked == 0)
        return Answer::Refuse; // a part nobody asked for
    const std::optional<ContentRange> range = parseContentRange(m_response.contentRange);
    // Asked for 500, a range from 400 would write 100 bytes twice and one from 600 would leave a
    // gap.
    if (!range || range->first != m_asked)
        return Answer::Refuse;
    // For a total of 1000, 500-999 passes and 500-799 is refused because it stops short. A total
    // given as "*" skips both checks.
    if (range->total &&
        (range->last + 1 != *range->total || (m_total && *m_total != *range->total)))
        return Answer::Refuse; // not the rest of the body we hold
    return Answer::Append;
}

std::uint64_t ResumeState::bodyOffset() const {
    return m_answer == Answer::Append ? m_asked : 0;
}

void ResumeState::giveUp() {
    // The kept offset and validator are cleared later, when attemptFailed() sees this verdict.
    m_answer = Answer::Refuse;
}

// With a total of 1000, 600 intact bytes make the next attempt ask from 600, while 1000 bytes
// start over because nothing is left to ask for. An error status leaves the verdict Pending, so
// bytes from an earlier whole answer survive it.
void ResumeState::attemptFailed(std::uint64_t bytesInFile, bool intact, long status) {
    // 416: the range cannot be served from what the server has now.
    if (!intact || status == 416 || m_answer == Answer::Refuse || m_validator.empty() ||
        (m_total && bytesInFile >= *m_total)) {
        startOver();
        return;
    }
    m_kept = bytesInFile;
}

void ResumeState::startOver() {
    m_kept = 0;
    m_validator.clear();
    m_total.reset();
}
