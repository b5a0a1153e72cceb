// Each argument comes back whole through CommandLineToArgvW, the parser of the started
// program; plain arguments stay as they are.
#include "platform/win32/command_line_quote.h"

#include "platform/win32/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

struct QuoteCase {
    const wchar_t* argument;
    const wchar_t* quoted;
};

const QuoteCase s_cases[] = {
    {L"plain", L"plain"},
    {L"C:\\a\\b\\", L"C:\\a\\b\\"}, // no quotes needed: backslashes stay single
    {L"", L"\"\""},
    {L"two words", L"\"two words\""},
    {L"tab\there", L"\"tab\there\""},
    {L"new\nline", L"\"new\nline\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"\"", L"\"\\\"\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},                       // a backslash before a quote
    {L"C:\\my folder\\", L"\"C:\\my folder\\\\\""},       // a trailing backslash
    {L"C:\\my folder\\\\", L"\"C:\\my folder\\\\\\\\\""}, // two trailing backslashes
    {L"in\\side space", L"\"in\\side space\""},           // backslashes inside stay single
    {L"--unzip=D:\\游戏\\万托星域", L"--unzip=D:\\游戏\\万托星域"},
};

// What the started program's argv[1..] would be for `line` after a program name.
std::vector<std::wstring> parsed(const std::wstring& line) {
    int count = 0;
    const std::wstring whole = L"program.exe " + line;
    LPWSTR* words = CommandLineToArgvW(whole.c_str(), &count);
    std::vector<std::wstring> result;
    for (int i = 1; i < count; ++i)
        result.emplace_back(words[i]);
    LocalFree(words);
    return result;
}

TEST(CommandLineQuote, QuotesWhatTheParserWouldSplitOrDrop) {
    for (const QuoteCase& c : s_cases) {
        SCOPED_TRACE(toUtf8(c.argument));
        EXPECT_EQ(quoteArgument(c.argument), c.quoted);
        EXPECT_EQ(parsed(quoteArgument(c.argument)), std::vector<std::wstring>{c.argument});
    }
}

TEST(CommandLineQuote, ALineOfManyArgumentsComesBackArgumentForArgument) {
    std::vector<std::string> arguments;
    std::vector<std::wstring> expected;
    for (const QuoteCase& c : s_cases) {
        arguments.push_back(toUtf8(c.argument));
        expected.emplace_back(c.argument);
    }
    EXPECT_EQ(parsed(commandLineOf(arguments)), expected);
    EXPECT_EQ(commandLineOf({"a b", "c"}), L"\"a b\" c");
    EXPECT_EQ(commandLineOf({}), L"");
}

} // namespace
