#include "http/location_download.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

struct OriginCase {
    const char* url;
    const char* origin;
};

class UrlOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(UrlOrigin, IsSchemeHostAndPort) {
    EXPECT_EQ(urlOrigin(GetParam().url), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlOrigin,
    testing::Values(OriginCase{"https://a.example.com/v/x.zip", "https://a.example.com"},
                    OriginCase{"https://A.Example.COM:8443/x.zip?q=1",
                               "https://a.example.com:8443"},
                    OriginCase{"https://user:pw@b.example.com/x", "https://b.example.com"},
                    OriginCase{"https://c.example.com", "https://c.example.com"},
                    OriginCase{"https://d.example.com?x", "https://d.example.com"},
                    OriginCase{"http://127.0.0.1:80#f", "http://127.0.0.1:80"},
                    OriginCase{"https://[::1]:9/x", "https://[::1]:9"},
                    OriginCase{"no-scheme/x", "no-scheme/x"}));

struct OrderCase {
    const char* name;
    Strings locations;
    std::set<std::string> failed;
    Strings order;
};

class LocationOrder : public testing::TestWithParam<OrderCase> {};

// Listed order, except that hosts which failed earlier in the run go last, in their order.
TEST_P(LocationOrder, PutsFailedHostsLast) {
    EXPECT_EQ(locationOrder(GetParam().locations, GetParam().failed), GetParam().order);
}

const Strings s_three{"https://a/x.zip", "https://b:1/x.zip", "https://c/x.zip"};

INSTANTIATE_TEST_SUITE_P(
    Cases, LocationOrder,
    testing::Values(
        OrderCase{"NoneFailed", s_three, {}, s_three},
        OrderCase{"FirstFailed", s_three, {"https://a"}, {s_three[1], s_three[2], s_three[0]}},
        OrderCase{"TwoFailedKeepTheirOrder",
                  s_three,
                  {"https://a", "https://b:1"},
                  {s_three[2], s_three[0], s_three[1]}},
        OrderCase{"AllFailed", s_three, {"https://a", "https://b:1", "https://c"}, s_three},
        OrderCase{"OtherPortIsAnotherHost", s_three, {"https://b:2"}, s_three},
        OrderCase{"CaseOfTheHostDoesNotMatter",
                  {"https://A/x.zip", "https://b/x.zip"},
                  {"https://a"},
                  {"https://b/x.zip", "https://A/x.zip"}},
        OrderCase{"OneLocation", {"https://a/x.zip"}, {"https://a"}, {"https://a/x.zip"}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

} // namespace
