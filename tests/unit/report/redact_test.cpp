#include "report/redact.h"

#include <gtest/gtest.h>

namespace {

struct RedactCase {
    const char* line;
    const char* shown;
};

std::ostream& operator<<(std::ostream& out, const RedactCase& c) {
    return out << "'" << c.line << "'";
}

class RedactLineTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactLineTest, UrlsLoseUserQueryAndFragment) {
    EXPECT_EQ(redactLine(GetParam().line), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedactLineTest,
    ::testing::Values(RedactCase{"no url here", "no url here"},
                      RedactCase{"<https://h:1/a/b.zip?token=x&y=2> attempt 1",
                                 "<https://h:1/a/b.zip> attempt 1"},
                      RedactCase{"https://user:pw@h/p#frag", "https://h/p"},
                      RedactCase{"proxy http://u:p@127.0.0.1:3128 and https://h/x?q",
                                 "proxy http://127.0.0.1:3128 and https://h/x"},
                      RedactCase{"'socks5h://a:b@p:1080' refused", "'socks5h://p:1080' refused"},
                      RedactCase{"https://h?only-query", "https://h"},
                      RedactCase{"https://u@h/x@y?z", "https://h/x@y"},
                      RedactCase{"ends with ://", "ends with ://"},
                      RedactCase{"path /a?b stays", "path /a?b stays"}));

TEST(RedactLineTest, SecretsAreMaskedWhereverTheyStand) {
    EXPECT_EQ(redactLine("Unsupported proxy syntax in 'agent:pa55@host' pa55",
                         {"agent:pa55", "pa55", ""}),
              "Unsupported proxy syntax in '***@host' ***");
}

TEST(RedactUrlTest, KeepsSchemeHostPortAndPath) {
    EXPECT_EQ(redactUrl("https://a:b@host:8443/dir/file.xml?x=1#f"),
              "https://host:8443/dir/file.xml");
    EXPECT_EQ(redactUrl("https://host"), "https://host");
}

} // namespace
