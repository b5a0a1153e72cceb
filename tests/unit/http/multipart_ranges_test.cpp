// The body of a 206 multipart/byteranges answer, read in pieces of every size: the parts'
// spans and bytes come out whole, and malformed bodies are refused.
#include "http/multipart_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Part {
    ByteRange span;
    std::optional<std::uint64_t> total;
    std::string bytes;
    bool operator==(const Part& other) const {
        return span == other.span && total == other.total && bytes == other.bytes;
    }
};

std::ostream& operator<<(std::ostream& out, const Part& part) {
    return out << part.span.first << "-" << part.span.last << " <" << part.bytes << ">";
}

struct Parsed {
    std::vector<Part> parts;
    bool ok = false;
    bool finished = false;
    std::string error;
};

Parsed parse(const std::string& body, std::size_t piece, const std::string& boundary = "B0") {
    Parsed parsed;
    MultipartRanges reader(
        boundary,
        [&](const ByteRange& span, std::optional<std::uint64_t> total) {
            parsed.parts.push_back({span, total, ""});
            return true;
        },
        [&](const char* data, std::size_t size) {
            parsed.parts.back().bytes.append(data, size);
            return true;
        });
    parsed.ok = true;
    for (std::size_t at = 0; at < body.size() && parsed.ok; at += piece)
        parsed.ok = reader.feed(body.data() + at, std::min(piece, body.size() - at));
    parsed.finished = reader.finished();
    parsed.error = reader.error();
    return parsed;
}

// As nginx writes it: a line end first, each part's type and range, the closing delimiter.
const std::string s_nginxBody = "\r\n--B0\r\nContent-Type: application/zip\r\n"
                                "Content-Range: bytes 0-4/100\r\n\r\nhello"
                                "\r\n--B0\r\nContent-Type: application/zip\r\n"
                                "Content-Range: bytes 50-59/100\r\n\r\n--B0\r\n\r\n--"
                                "\r\n--B0--\r\n";

TEST(MultipartRanges, PartsComeOutWholeWhateverThePiecesAre) {
    const std::vector<Part> expected{{{0, 4}, 100, "hello"}, {{50, 59}, 100, "--B0\r\n\r\n--"}};
    for (const std::size_t piece :
         {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64), s_nginxBody.size()}) {
        const Parsed parsed = parse(s_nginxBody, piece);
        EXPECT_TRUE(parsed.ok) << piece << ": " << parsed.error;
        EXPECT_TRUE(parsed.finished) << piece;
        EXPECT_EQ(parsed.parts, expected) << piece;
    }
}

TEST(MultipartRanges, APreambleAndLineEndsWithoutCarriageReturnAreRead) {
    const Parsed parsed =
        parse("This is a preamble.\n--B0\ncontent-range: BYTES 7-8/*\n\nab\n--B0--\n", 3);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.finished);
    EXPECT_EQ(parsed.parts, (std::vector<Part>{{{7, 8}, std::nullopt, "ab"}}));
}

struct Malformed {
    const char* name;
    std::string body;
};

TEST(MultipartRanges, MalformedBodiesAreRefused) {
    const std::vector<Malformed> cases{
        {"no Content-Range", "--B0\r\nContent-Type: x\r\n\r\nab\r\n--B0--\r\n"},
        {"range backwards", "--B0\r\nContent-Range: bytes 9-3/10\r\n\r\nab\r\n--B0--\r\n"},
        {"range past the total", "--B0\r\nContent-Range: bytes 0-10/10\r\n\r\nab\r\n--B0--\r\n"},
        {"not bytes", "--B0\r\nContent-Range: items 0-1/10\r\n\r\nab\r\n--B0--\r\n"},
        {"a sign", "--B0\r\nContent-Range: bytes +0-1/10\r\n\r\nab\r\n--B0--\r\n"},
        {"text after a part", "--B0\r\nContent-Range: bytes 0-1/10\r\n\r\nabXY\r\n--B0--\r\n"},
        {"header line without colon", "--B0\r\nContent-Range bytes 0-1/10\r\n\r\nab\r\n"},
        {"endless header line", "--B0\r\nX: " + std::string(9000, 'a') + "\r\n"},
    };
    for (const Malformed& c : cases) {
        const Parsed parsed = parse(c.body, 5);
        EXPECT_FALSE(parsed.ok) << c.name;
        EXPECT_FALSE(parsed.finished) << c.name;
        EXPECT_FALSE(parsed.error.empty()) << c.name;
    }
}

TEST(MultipartRanges, AReceiverThatStopsEndsTheBody) {
    MultipartRanges reader(
        "B0", [](const ByteRange&, std::optional<std::uint64_t>) { return true; },
        [](const char*, std::size_t) { return false; });
    EXPECT_FALSE(reader.feed(s_nginxBody.data(), s_nginxBody.size()));
    EXPECT_FALSE(reader.finished());
}

TEST(MultipartRanges, TheBoundaryIsReadFromTheContentType) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
        {"multipart/byteranges; boundary=00000000000000000001",
         std::string("00000000000000000001")},
        {"Multipart/ByteRanges;charset=x; BOUNDARY=\"a b\"", std::string("a b")},
        {"multipart/byteranges", std::nullopt},
        {"multipart/byteranges; boundary=", std::nullopt},
        {"multipart/mixed; boundary=x", std::nullopt},
        {"application/zip", std::nullopt},
    };
    for (const auto& [type, boundary] : cases)
        EXPECT_EQ(byterangesBoundary(type), boundary) << type;
}

} // namespace
