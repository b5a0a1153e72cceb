// Reading the body of a 206 answer to a request for several ranges: Content-Type
// "multipart/byteranges; boundary=B", each part a "--B" line, its header fields (a
// Content-Range among them), a blank line and the part's bytes; "--B--" ends it.
// Pure parsing fed as the bytes arrive; one object per response, on the transfer's thread.
#pragma once

#include "http/byte_range.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The boundary of a Content-Type value "multipart/byteranges; boundary=B" (B quoted or
// not, the type in any case); nothing for any other type or without a boundary.
std::optional<std::string> byterangesBoundary(std::string_view contentType);

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*": no total). False for anything else, or a
// LAST before FIRST.
[[nodiscard]] bool parseContentRange(std::string_view value, ByteRange& span,
                                     std::optional<std::uint64_t>& total);

// What a body may hold beside its parts' bytes (preamble, delimiters, part header fields):
// per part (the preamble counts to the first), and in all.
inline constexpr std::size_t s_maxPartFraming = 4 * 1024;
inline constexpr std::size_t s_maxFraming = 64 * 1024;

class MultipartRanges {
public:
    // A part begins (`total` when its Content-Range names one); return false to stop.
    using PartStart =
        std::function<bool(const ByteRange& span, std::optional<std::uint64_t> total)>;
    // Bytes of the current part, in order; return false to stop.
    using PartBytes = std::function<bool(const char* data, std::size_t size)>;

    MultipartRanges(std::string boundary, PartStart start, PartBytes bytes);

    // The next bytes of the body. False once the body is malformed (error() says how: framing
    // past its caps included) or a callback stopped; later calls then do nothing. After the
    // closing delimiter, the rest of `data` is not read (see consumed()).
    [[nodiscard]] bool feed(const char* data, std::size_t size);
    // The closing delimiter has been read.
    bool finished() const { return m_phase == Phase::Done; }
    // Bytes of the last feed() read up to the closing delimiter's line end (all of them
    // before it).
    std::size_t consumed() const { return m_consumed; }
    const std::string& error() const { return m_error; }

private:
    enum class Phase { Delimiter, Fields, Bytes, Done, Failed };

    std::string m_delimiter; // "--" + boundary
    PartStart m_start;
    PartBytes m_bytes;
    Phase m_phase = Phase::Delimiter;
    std::string m_line; // the header line being read
    bool m_afterPart = false;
    std::optional<ByteRange> m_span;
    std::optional<std::uint64_t> m_total;
    std::uint64_t m_left = 0;      // bytes of the current part still to come
    std::size_t m_partFraming = 0; // framing bytes since the current part's delimiter
    std::size_t m_framing = 0;     // framing bytes in all
    std::size_t m_consumed = 0;
    std::string m_error;

    bool onLine();
    bool fail(const std::string& why);
};
