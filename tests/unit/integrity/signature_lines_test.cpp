// The split of a manifest into its signed message and its trailing signature lines.

#include "integrity/signature_lines.h"
#include "support/signing_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using integrity::SignatureLines;
using integrity::SignedBytes;
using integrity::splitSignatureLines;
using integrity_test::TestKey;

// Ends with LF, so that a signature line appended to it starts on a line of its own.
const std::string kMessage = "<root serial=\"1\">\n</root>\n";

// Blank lines between or after signature lines are dropped, but those before the first one are
// part of the signed message and must come back unchanged. The last signature line may end in LF,
// CRLF or the end of the file.
TEST(SignatureLines, WellFormedEndings) {
    const TestKey one(1), two(2);
    const std::string a = one.signatureLine(kMessage);
    const std::string b = two.signatureLine(kMessage);
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
        std::vector<std::string> lines;
    } cases[] = {
        {"one line, LF", kMessage + a + "\n", kMessage, {a}},
        {"one line, end of file", kMessage + a, kMessage, {a}},
        {"CRLF", kMessage + a + "\r\n", kMessage, {a}},
        {"CRLF message", "<root>\r\n</root>\r\n" + a + "\r\n", "<root>\r\n</root>\r\n", {a}},
        {"trailing blank lines", kMessage + a + "\n\n  \n\t\r\n\n", kMessage, {a}},
        {"two signatures", kMessage + a + "\n" + b + "\n", kMessage, {a, b}},
        {"two, mixed line ends", kMessage + a + "\r\n" + b, kMessage, {a, b}},
        {"blank line between", kMessage + a + "\n\n" + b + "\n\n", kMessage, {a, b}},
        {"blank lines before belong to the message",
         kMessage + "\n \n" + a + "\n",
         kMessage + "\n \n",
         {a}},
        {"no line end after </root>", "<root/>" + std::string("\n") + a, "<root/>\n", {a}},
        {"signature line alone", a + "\n", "", {a}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignedBytes split;
        ASSERT_EQ(splitSignatureLines(c.bytes, split), SignatureLines::Found);
        EXPECT_EQ(split.message, c.message);
        // The message is a view into the input and not a copy, so the bytes must outlive the
        // split. This holds even when the message is empty.
        EXPECT_EQ(split.message.data(), c.bytes.data());
        std::vector<std::string> lines;
        for (const integrity::Signature& s : split.signatures) {
            // Writes the decoded signature out as a line again, so equality shows that its bytes
            // and their order survived.
            lines.push_back(integrity_test::signatureLine(s));
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// The results separate three situations: None when no line carries the exact prefix, NotLast when
// other text follows on a later line, Malformed when the line itself is wrong. Extra text on the
// signature's own line, even one space, is Malformed.
TEST(SignatureLines, RefusedEndings) {
    const TestKey one(1);
    const std::string a = one.signatureLine(kMessage);
    // The prefix "<!--ed25519:" is 12 characters, and 64 bytes of signature make 88 characters of
    // base64, the last two being padding.
    const std::string base64 = a.substr(12, 88);
    auto withBase64 = [](const std::string& text) { return "<!--ed25519:" + text + "-->"; };
    std::string nonCanonical = base64;
    // The 86 characters before the padding hold 516 bits for 512 bits of signature, so the low
    // four bits of the last one, at index 85, must be zero. 'B' is 1 and 'C' is 2, so either
    // breaks that.
    nonCanonical[85] = nonCanonical[85] == 'B' ? 'C' : 'B'; // unused low bits set
    const struct {
        const char* name;
        std::string bytes;
        SignatureLines result;
    } cases[] = {
        {"no signature", kMessage, SignatureLines::None},
        {"empty file", "", SignatureLines::None},
        {"only blank lines", "\n\n", SignatureLines::None},
        {"other comment last", kMessage + a + "\n<!-- later -->\n", SignatureLines::NotLast},
        {"text after the lines", kMessage + a + "\nx", SignatureLines::NotLast},
        {"signature inside the document", "<root>\n" + a + "\n</root>\n", SignatureLines::NotLast},
        {"signature above a good one", kMessage + a + "\n<x/>\n" + a + "\n",
         SignatureLines::NotLast},
        {"text after on the line", kMessage + a + " \n", SignatureLines::Malformed},
        {"text before on the line", kMessage + " " + a + "\n", SignatureLines::Malformed},
        {"on the line of </root>", "<root/>" + a + "\n", SignatureLines::Malformed},
        {"one character short", kMessage + withBase64(base64.substr(1)) + "\n",
         SignatureLines::Malformed},
        {"one character long", kMessage + withBase64("A" + base64) + "\n",
         SignatureLines::Malformed},
        {"without padding", kMessage + withBase64(base64.substr(0, 86)) + "\n",
         SignatureLines::Malformed},
        {"bad base64 character", kMessage + withBase64("*" + base64.substr(1)) + "\n",
         SignatureLines::Malformed},
        {"url-safe alphabet", kMessage + withBase64("-" + base64.substr(1)) + "\n",
         SignatureLines::Malformed},
        {"non-canonical last character", kMessage + withBase64(nonCanonical) + "\n",
         SignatureLines::Malformed},
        {"lone CR at the end", kMessage + a + "\r", SignatureLines::Malformed},
        {"unclosed comment", kMessage + a.substr(0, a.size() - 3) + "\n",
         SignatureLines::Malformed},
        {"malformed between good ones", kMessage + a + "\n" + withBase64("x") + "\n" + a + "\n",
         SignatureLines::Malformed},
        {"upper-case prefix is just a comment", kMessage + "<!--ED25519:" + base64 + "-->\n",
         SignatureLines::None},
    };
    for (const auto& c : cases) {
        SignedBytes split;
        // Marks the output, which a refused split must leave as it was, with no signatures added
        // from the good lines it met.
        split.message = "untouched";
        EXPECT_EQ(splitSignatureLines(c.bytes, split), c.result) << c.name;
        EXPECT_EQ(split.message, "untouched") << c.name;
        EXPECT_TRUE(split.signatures.empty()) << c.name;
    }
}

// The limit itself is still accepted and one more is refused. The same line is repeated, so
// duplicates count towards the limit.
TEST(SignatureLines, AtMostSixteenSignatures) {
    const TestKey one(1);
    std::string bytes = kMessage;
    for (std::size_t i = 0; i < integrity::kMaxSignatures; ++i) {
        bytes += one.signatureLine(kMessage) + "\n";
    }
    SignedBytes split;
    ASSERT_EQ(splitSignatureLines(bytes, split), SignatureLines::Found);
    EXPECT_EQ(split.signatures.size(), integrity::kMaxSignatures);
    bytes += one.signatureLine(kMessage) + "\n";
    EXPECT_EQ(splitSignatureLines(bytes, split), SignatureLines::TooMany);
}

} // namespace
