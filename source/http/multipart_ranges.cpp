/*
 * Splits a multipart/byteranges body into its parts with a state machine that takes input in
 * pieces of any size. feed() gathers framing into m_line until a line feed comes, and onLine()
 * moves the phase from Delimiter to Fields to Bytes. Part bytes go straight to the receiver until
 * m_left is 0, which leads back to Delimiter. Done and Failed are final, so one object reads one
 * body.
 */
#include "http/multipart_ranges.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

// A header line longer than this is no part header of a byte range.
constexpr std::size_t s_maxLine = 8192;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The result is a view into the argument's characters, so the text behind it must outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Takes digits alone, without sign or blanks, and at most 20 of them, the length of the largest
// 64-bit value. On false, `value` may hold a part of the number.
bool decimal(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a next digit 5 still fits and a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

std::optional<std::string> byterangesBoundary(std::string_view contentType) {
    const std::string type = lower(contentType);
    const std::size_t semicolon = type.find(';');
    if (trimmed(std::string_view(type).substr(0, semicolon)) != "multipart/byteranges" ||
        semicolon == std::string::npos)
        return std::nullopt;
    // The parameters are cut from the original text, not from the lower-cased copy, because a
    // boundary is case-sensitive. Lower-casing keeps the length, so the semicolon's position fits
    // both.
    std::string_view rest = std::string_view(contentType).substr(semicolon + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view parameter = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            lower(trimmed(parameter.substr(0, equals))) != "boundary")
            continue;
        std::string_view value = trimmed(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // MIME limits a boundary to 70 characters; the quotes are already off when this is
        // counted.
        if (value.empty() || value.size() > 70)
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

// Writes `span` and `total` only when the whole value is valid, so a false leaves the caller's
// values as they were.
bool parseContentRange(std::string_view value, ByteRange& span,
                       std::optional<std::uint64_t>& total) {
    value = trimmed(value);
    if (value.size() < 6 || lower(value.substr(0, 6)) != "bytes ")
        return false;
    value = trimmed(value.substr(6));
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    // A slash before the dash would make the length slash - dash - 1 below wrap around.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return false;
    ByteRange read;
    if (!decimal(value.substr(0, dash), read.first) ||
        !decimal(value.substr(dash + 1, slash - dash - 1), read.last) || read.last < read.first)
        return false;
    const std::string_view whole = value.substr(slash + 1);
    std::uint64_t length = 0;
    if (whole == "*") {
        total.reset();
    } else if (decimal(whole, length) && read.last < length) {
        total = length;
    } else {
        return false;
    }
    span = read;
    return true;
}

MultipartRanges::MultipartRanges(std::string boundary, PartStart start, PartBytes bytes)
    : m_delimiter("--" + std::move(boundary)), m_start(std::move(start)),
      m_bytes(std::move(bytes)) {}

// Keeps the first cause, and returns false so that callers can fail and return in one statement.
bool MultipartRanges::fail(const std::string& why) {
    if (m_phase != Phase::Failed) {
        m_phase = Phase::Failed;
        m_error = why;
    }
    return false;
}

bool MultipartRanges::feed(const char* data, std::size_t size) {
    const std::size_t given = size;
    m_consumed = 0;
    while (size > 0) {
        switch (m_phase) {
        case Phase::Failed:
            return false;
        case Phase::Done:
            // What follows the closing line stays uncounted: if that line ends at byte 7 of 10,
            // m_consumed is 7. A later feed() sets it to 0.
            m_consumed = given - size;
            return true; // an epilogue is not read
        case Phase::Bytes: {
            // Capped by m_left, so the line end and delimiter behind the part are not handed on as
            // its bytes.
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_left, size));
            if (!m_bytes(data, count))
                return fail("stopped by the receiver");
            data += count;
            size -= count;
            m_left -= count;
            if (m_left == 0) {
                m_phase = Phase::Delimiter;
                m_afterPart = true;
            }
            break;
        }
        case Phase::Delimiter:
        case Phase::Fields: {
            const char* end = static_cast<const char*>(std::memchr(data, '\n', size));
            const std::size_t count = end ? static_cast<std::size_t>(end - data) : size;
            // Counted as the bytes arrive, not when a line is complete, so a line that does not
            // end runs into the caps as well. The 1 is for the line feed.
            m_partFraming += count + (end ? 1 : 0);
            m_framing += count + (end ? 1 : 0);
            if (m_partFraming > s_maxPartFraming)
                return fail("more than " + std::to_string(s_maxPartFraming) +
                            " bytes of delimiters and header fields for one part");
            if (m_framing > s_maxFraming)
                return fail("more than " + std::to_string(s_maxFraming) +
                            " bytes of delimiters and header fields");
            if (m_line.size() + count > s_maxLine)
                return fail("a header line longer than " + std::to_string(s_maxLine) + " bytes");
            m_line.append(data, count);
            data += count;
            size -= count;
            // No line feed yet: the piece stays in m_line and the next feed() continues it.
            if (!end)
                break;
            ++data; // the line feed
            --size;
            if (!onLine())
                return false;
            // Cleared after onLine(), which works on a view of m_line.
            m_line.clear();
            break;
        }
        }
    }
    m_consumed = given;
    return m_phase != Phase::Failed;
}

// Handles one complete line according to the phase. A false has already gone through fail(), so
// feed() can return at once.
bool MultipartRanges::onLine() {
    const std::string_view line = trimmed(m_line);
    if (m_phase == Phase::Delimiter) {
        if (line.empty())
            return true; // the line end before a delimiter, or a blank preamble
        if (line == m_delimiter + "--") {
            m_phase = Phase::Done;
            return true;
        }
        if (line == m_delimiter) {
            m_phase = Phase::Fields;
            m_span.reset();
            // The part's count restarts with its own delimiter line: "--B" with its carriage
            // return is 4 characters, and the line feed makes 5. m_framing runs on over the whole
            // body.
            m_partFraming = m_line.size() + 1;
            return true;
        }
        // Text before the first delimiter is a preamble; after a part, only a delimiter.
        return m_afterPart ? fail("no delimiter after a part") : true;
    }
    if (line.empty()) {
        // m_span was reset at the delimiter, so a range from the part before cannot stand in for a
        // missing one.
        if (!m_span)
            return fail("a part without Content-Range");
        m_left = m_span->length();
        m_phase = Phase::Bytes;
        return m_start(*m_span, m_total) || fail("stopped by the receiver");
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return fail("a part header line without a colon");
    // Other fields are skipped. If Content-Range comes twice in a part, the later one counts.
    if (lower(trimmed(line.substr(0, colon))) == "content-range") {
        ByteRange span;
        if (!parseContentRange(line.substr(colon + 1), span, m_total))
            return fail("a malformed Content-Range");
        m_span = span;
    }
    return true;
}
