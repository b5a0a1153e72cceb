// Texts from outside escaped for one line: control characters only.
#include "report/escape.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeControls, EveryControlCharacterStaysOnTheLineAndPlainTextIsKept) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"vantorium-0.2", "vantorium-0.2"},
        {"游戏/万托星域", "游戏/万托星域"}, // UTF-8 bytes above 0x7F are text
        {"a\nError: forged", "a\\nError: forged"},
        {"\r\t", "\\r\\t"},
        {std::string("\0\x01\x1b\x1f\x7f", 5), "\\x00\\x01\\x1B\\x1F\\x7F"},
        {"C:\\users\\launcher.exe", "C:\\users\\launcher.exe"}, // Windows paths stay readable
        {" ~", " ~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeControls(c.text), c.escaped) << c.escaped;
}

} // namespace
