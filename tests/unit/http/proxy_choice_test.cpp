// The system's proxy settings as libcurl's proxy and NO_PROXY list, one download's
// host at a time.
#include "http/proxy_choice.h"

#include "support/platform_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kLoopback = "localhost,127.0.0.0/8,::1";

struct ChoiceCase {
    const char* name;
    const char* proxy;
    const char* bypass;
    const char* scheme;
    const char* host;
    const char* expectedProxy;   // "" when the host is reached directly
    const char* expectedNoProxy; // "" when `expectedProxy` is
};

class ChooseProxy : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseProxy, GivesLibcurlsProxyAndNoProxyList) {
    const ChoiceCase& c = GetParam();
    const ProxyChoice choice = chooseProxy({c.proxy, c.bypass}, c.scheme, c.host);
    EXPECT_EQ(choice.proxy, c.expectedProxy);
    EXPECT_EQ(choice.noProxy, c.expectedNoProxy);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ChooseProxy,
    ::testing::Values(
        // The proxy server.
        ChoiceCase{"none", "", "", "https", "updates.example.com", "", ""},
        ChoiceCase{"one_for_every_scheme", "proxy.corp:3128", "", "https", "updates.example.com",
                   "http://proxy.corp:3128", kLoopback},
        ChoiceCase{"without_port_is_port_80", "proxy.corp", "", "https", "updates.example.com",
                   "http://proxy.corp:80", kLoopback},
        ChoiceCase{"with_scheme_and_slash", "http://proxy.corp:8080/", "", "https", "a.example.com",
                   "http://proxy.corp:8080", kLoopback},
        ChoiceCase{"ipv6_proxy", "[fd00::1]", "", "https", "a.example.com", "http://[fd00::1]:80",
                   kLoopback},
        ChoiceCase{"https_of_per_scheme", "http=web.corp:80;https=tls.corp:8443;ftp=f.corp:21", "",
                   "https", "a.example.com", "http://tls.corp:8443", kLoopback},
        ChoiceCase{"http_of_per_scheme", "http=web.corp:80;https=tls.corp:8443", "", "http",
                   "a.example.com", "http://web.corp:80", kLoopback},
        ChoiceCase{"scheme_name_in_any_case", "HTTPS=tls.corp:8443", "", "https", "a.example.com",
                   "http://tls.corp:8443", kLoopback},
        ChoiceCase{"per_scheme_without_https", "http=web.corp:80;socks=s.corp:1080", "", "https",
                   "a.example.com", "", ""},
        ChoiceCase{"per_scheme_beside_one_for_every", "http=web.corp:80 every.corp:81", "", "https",
                   "a.example.com", "http://every.corp:81", kLoopback},
        // The bypass list.
        ChoiceCase{"names_separated_by_semicolons_and_blanks", "p:1",
                   "a.example.com; b.example.com  c.corp", "https", "d.example.com", "http://p:1",
                   "a.example.com,b.example.com,c.corp,localhost,127.0.0.0/8,::1"},
        ChoiceCase{"leading_wildcard_as_domain", "p:1", "*.example.com", "https", "x.corp",
                   "http://p:1", ".example.com,localhost,127.0.0.0/8,::1"},
        ChoiceCase{"ipv4_prefixes_as_cidr", "p:1", "10.*;192.168.*.*;172.16.5.*", "https", "x.corp",
                   "http://p:1",
                   "10.0.0.0/8,192.168.0.0/16,172.16.5.0/24,localhost,127.0.0.0/8,::1"},
        ChoiceCase{"everything", "p:1", "*", "https", "x.corp", "http://p:1",
                   "*,localhost,127.0.0.0/8,::1"},
        ChoiceCase{"ports_dropped", "p:1", "a.example.com:8443;[fd00::2]:443;[fd00::3]", "https",
                   "x.corp", "http://p:1",
                   "a.example.com,fd00::2,fd00::3,localhost,127.0.0.0/8,::1"},
        ChoiceCase{"entry_of_another_scheme_left_out", "p:1", "http://a.example.com;https://b.corp",
                   "https", "x.corp", "http://p:1", "b.corp,localhost,127.0.0.0/8,::1"},
        ChoiceCase{"upper_case_lowered", "p:1", "A.Example.COM", "https", "x.corp", "http://p:1",
                   "a.example.com,localhost,127.0.0.0/8,::1"},
        ChoiceCase{"loopback_through_the_proxy", "p:1", "<-loopback>", "https", "127.0.0.1",
                   "http://p:1", ""},
        ChoiceCase{"loopback_through_the_proxy_but_listed", "p:1", "<-loopback>;127.0.0.1", "https",
                   "127.0.0.1", "http://p:1", "127.0.0.1"},
        // "<local>" and inner wildcards, decided for the host itself.
        ChoiceCase{"local_dotless_host_direct", "p:1", "<local>", "https", "intranet", "", ""},
        ChoiceCase{"local_dotted_host_proxied", "p:1", "<local>", "https", "intranet.corp",
                   "http://p:1", kLoopback},
        ChoiceCase{"local_ipv6_host_proxied", "p:1", "<local>;<-loopback>", "https", "[fd00::9]",
                   "http://p:1", ""},
        ChoiceCase{"inner_wildcard_matching_direct", "p:1", "updates.*.corp", "https",
                   "updates.eu.corp", "", ""},
        ChoiceCase{"inner_wildcard_in_any_case", "p:1", "Updates*", "https", "UPDATES.corp", "",
                   ""},
        ChoiceCase{"inner_wildcard_not_matching_proxied", "p:1", "updates.*.corp", "https",
                   "updates.eu.com", "http://p:1", kLoopback},
        ChoiceCase{"wildcard_pair_not_a_prefix", "p:1", "*.corp.*", "https", "a.example.com",
                   "http://p:1", kLoopback}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseProxyCredentials, AreGivenApartToBeKeptOutOfReports) {
    const ProxyChoice choice =
        chooseProxy({"https=alice:s3cret@proxy.corp:3128", ""}, "https", "updates.example.com");
    EXPECT_EQ(choice.proxy, "http://alice:s3cret@proxy.corp:3128");
    EXPECT_EQ(choice.credentials, "alice:s3cret");
    EXPECT_EQ(chooseProxy({"proxy.corp:3128", ""}, "https", "a.example.com").credentials, "");
}

// Any of libcurl's variables, even one that names no proxy, leaves the choice to libcurl.
class ProxyVariables : public ::testing::TestWithParam<const char*> {
protected:
    static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY",
                                             "all_proxy",  "ALL_PROXY",   "no_proxy",
                                             "NO_PROXY"};
    void SetUp() override {
        for (const char* name : kNames)
            setVariable(name, "");
    }
    void TearDown() override { SetUp(); }
    static void setVariable(const char* name, const char* value) {
        test_support::setEnvironmentVariable(name, value);
    }
};

TEST_P(ProxyVariables, OneSetLeavesTheSystemSettingsAside) {
    EXPECT_FALSE(proxyVariablesSet());
    setVariable(GetParam(), "http://127.0.0.1:3128");
    EXPECT_TRUE(proxyVariablesSet());
}

INSTANTIATE_TEST_SUITE_P(Names, ProxyVariables,
                         ::testing::Values("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY", "no_proxy", "NO_PROXY"));

} // namespace
