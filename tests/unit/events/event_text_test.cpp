/*
 * Checks how strings are fitted into the fixed char arrays of the event records. copyEventText
 * fills a 64-byte and a 512-byte buffer, the sizes of a record's title and text, and must leave a
 * NUL-terminated string that ends on a whole UTF-8 character. The record tests then build messages
 * with makeMessageEvent and read back, with messageCause, the optional cause that shares the
 * text's bytes.
 */
#include "events/event_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::string repeat(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

const std::string kHan = "星";   // 3 bytes
const std::string kEmoji = "😀";  // 4 bytes
const std::string kAccent = "é"; // 2 bytes

struct CutCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class TitleCut : public testing::TestWithParam<CutCase> {};

TEST_P(TitleCut, KeepsWholeCharactersWithinSixtyThreeBytes) {
    char title[64];
    // The fill exposes leftovers: in a buffer already zeroed, the loop below would pass even if
    // only one NUL were written.
    std::memset(title, 'X', sizeof title);
    copyEventText(title, GetParam().text);
    EXPECT_EQ(std::string(title), GetParam().expected);
    for (std::size_t i = std::strlen(title); i < sizeof title; ++i) {
        ASSERT_EQ(title[i], '\0') << "byte " << i << " is not zeroed";
    }
}

// A title holds 63 bytes and a NUL. For "a" and 21 Han characters, 64 bytes, 20 characters end at
// byte 61 and the next needs three more, so 61 bytes stay. Bare continuation bytes have no
// character start to fall back to and are cut at 63.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleCut,
    testing::Values(
        CutCase{"Empty", "", ""}, CutCase{"Short", "更新Vantorium", "更新Vantorium"},
        CutCase{"Exactly63", repeat("a", 63), repeat("a", 63)},
        CutCase{"Ascii64", repeat("a", 64), repeat("a", 63)},
        CutCase{"Han21Is63", repeat(kHan, 21), repeat(kHan, 21)},
        CutCase{"Han22", repeat(kHan, 22), repeat(kHan, 21)},
        CutCase{"HanSplitAfterOneByte", "a" + repeat(kHan, 21), "a" + repeat(kHan, 20)},
        CutCase{"HanSplitAfterTwoBytes", "ab" + repeat(kHan, 21), "ab" + repeat(kHan, 20)},
        CutCase{"EmojiAtTheLimit", "abc" + repeat(kEmoji, 15) + "z", "abc" + repeat(kEmoji, 15)},
        CutCase{"EmojiSplitAfterOneByte", "ab" + repeat(kEmoji, 16), "ab" + repeat(kEmoji, 15)},
        CutCase{"EmojiSplitInside", repeat(kEmoji, 16), repeat(kEmoji, 15)},
        CutCase{"TwoByteSplit", repeat(kAccent, 32), repeat(kAccent, 31)},
        CutCase{"NotUtf8", repeat("\x80", 70), repeat("\x80", 63)}));

TEST(TextCut, TextKeepsFiveHundredElevenBytesAndCutsAtABoundary) {
    char text[512];
    copyEventText(text, repeat("b", 511));
    EXPECT_EQ(std::string(text), repeat("b", 511));
    copyEventText(text, repeat("b", 600));
    EXPECT_EQ(std::string(text), repeat("b", 511));
    // One byte and 170 characters of 3 bytes fill the 511 exactly; without the leading byte, the
    // last case leaves one byte unused.
    copyEventText(text, "c" + repeat(kHan, 200));
    EXPECT_EQ(std::string(text), "c" + repeat(kHan, 170)); // 511 bytes
    copyEventText(text, repeat(kHan, 200));
    EXPECT_EQ(std::string(text), repeat(kHan, 170)); // 510 bytes
}

// A cause rides after the text's NUL: the text reads as before, the cause comes back
// whole, and one that does not fit is left out.
TEST(EventRecords, ACauseFollowsTheTextInsideTheRecord) {
    const c2MessageEvent plain = makeMessageEvent(1, "更新失败", "text");
    EXPECT_EQ(messageCause(plain), "");
    const c2MessageEvent withCause = makeMessageEvent(1, "更新失败", "text", "更新信息的签名无效");
    EXPECT_EQ(std::string(withCause.text), "text");
    EXPECT_EQ(std::string(withCause.title), "更新失败");
    EXPECT_EQ(messageCause(withCause), "更新信息的签名无效");
    // 505 bytes of text and its NUL leave 6 bytes: a cause of 5 and its NUL.
    const std::string longText = repeat("b", 505);
    EXPECT_EQ(messageCause(makeMessageEvent(1, "t", longText, repeat("c", 5))), repeat("c", 5));
    // 505 + 1 + 6 + 1 is 513, one byte too many: the cause is dropped whole, not shortened, and
    // the text stays intact.
    EXPECT_EQ(messageCause(makeMessageEvent(1, "t", longText, repeat("c", 6))), "");
    EXPECT_EQ(std::string(makeMessageEvent(1, "t", longText, repeat("c", 6)).text), longText);
    // The text is cut to 511 bytes and its NUL takes the last one, so even a one-byte cause has no
    // room.
    EXPECT_EQ(messageCause(makeMessageEvent(1, "t", repeat("b", 600), "c")), "");
}

// The sums, 580 and 584 bytes, leave no room for padding between or after the fields.
TEST(EventRecords, HaveTheSizesOfTheirFields) {
    EXPECT_EQ(sizeof(c2Event), 4u);
    EXPECT_EQ(sizeof(c2MessageEvent), 4u + 64u + 512u);
    EXPECT_EQ(sizeof(c2ProgressEvent), 4u + 64u + 512u + 4u);
}

} // namespace
