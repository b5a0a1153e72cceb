// Windows: without any proxy variable, the console launcher's downloads follow the user's
// own proxy settings (WinHTTP's current-user configuration, set here in the registry):
// through the proxy server named there, past it for the hosts its bypass list names and
// for loopback (unless "<-loopback>" is listed). The settings hold for the whole Wine
// prefix, so scripts/test runs these tests apart from every other download.
#include "workflow_fixture.h"

#include "support/connect_proxy.h"
#include "support/files.h"
#include "support/internet_settings.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace launcher_test {
namespace {

struct SystemProxyCase {
    const char* name;
    bool enabled;
    const char* proxy; // "PROXY" stands for the test proxy's "127.0.0.1:PORT"
    const char* bypass;
    std::map<std::string, std::string> variables{}; // "PROXY" as the proxy's URL
};

// A port where nothing listens: a download sent there fails.
constexpr const char* kDeadProxy = "127.0.0.1:1";

class SystemProxyTest : public WorkflowTest {
protected:
    SystemProxyTest() {
        publishSoftware("tavrik-0.2.1.zip", "tavrik");
        publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});
    }

    std::string expand(std::string text) const {
        const std::string address = "127.0.0.1:" + std::to_string(m_proxy->port());
        for (std::size_t at; (at = text.find("PROXY")) != std::string::npos;)
            text.replace(at, 5, address);
        return text;
    }

    RunResult runUnder(const SystemProxyCase& c) {
        const test_support::InternetProxySettings settings(c.enabled, expand(c.proxy), c.bypass);
        std::map<std::string, std::string> variables;
        for (const auto& [name, value] : c.variables)
            variables[name] = value == "PROXY" ? m_proxy->url() : value;
        return runWithProxyVariables(variables);
    }

    std::unique_ptr<test_support::ConnectProxy> m_proxy =
        std::make_unique<test_support::ConnectProxy>();
};

class ThroughTheSystemProxy : public SystemProxyTest,
                              public ::testing::WithParamInterface<SystemProxyCase> {};
class PastTheSystemProxy : public SystemProxyTest,
                           public ::testing::WithParamInterface<SystemProxyCase> {};

TEST_P(ThroughTheSystemProxy, EveryDownloadTunnelsThroughIt) {
    const RunResult run = runUnder(GetParam());

    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    const std::vector<std::string> served = requestedPaths();
    EXPECT_EQ(served, (std::vector<std::string>{"/version_update_info.xml", "/tavrik-0.2.1.zip"}));
    // Both downloads, one after the other, through one tunnel to the vendor server.
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(m_server->port()) + " 200";
    EXPECT_EQ(m_proxy->requests(), std::vector<std::string>{tunnel});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ThroughTheSystemProxy,
    ::testing::Values(
        SystemProxyCase{"one_server", true, "PROXY", "<-loopback>"},
        SystemProxyCase{"https_of_per_scheme", true, "http=127.0.0.1:1;https=PROXY", "<-loopback>"},
        SystemProxyCase{"bypass_for_other_hosts", true, "PROXY",
                        "<local>;*.example.com;10.*;intra*;<-loopback>"},
        // A variable of libcurl's comes first: the dead system proxy is not used.
        SystemProxyCase{
            "variable_first", true, kDeadProxy, "<-loopback>", {{"https_proxy", "PROXY"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PastTheSystemProxy, TheHostIsReachedDirectly) {
    const RunResult run = runUnder(GetParam());

    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    EXPECT_EQ(requestedPaths().size(), 2u);
    EXPECT_TRUE(m_proxy->requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PastTheSystemProxy,
    ::testing::Values(
        SystemProxyCase{"loopback", true, "PROXY", ""},
        SystemProxyCase{"bypass_names_the_host", true, "PROXY",
                        "<-loopback>;example.com 127.0.0.1"},
        SystemProxyCase{"bypass_range", true, "PROXY", "<-loopback>;127.*"},
        SystemProxyCase{"bypass_everything", true, "PROXY", "*;<-loopback>"},
        SystemProxyCase{"proxy_turned_off", false, "PROXY", "<-loopback>"},
        SystemProxyCase{"proxy_for_http_only", true, "http=PROXY", "<-loopback>"},
        // Any of libcurl's variables leaves the system settings aside.
        SystemProxyCase{
            "no_proxy_variable", true, kDeadProxy, "<-loopback>", {{"NO_PROXY", "example.com"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemProxyTest, ASystemProxyThatIsGoneFailsTheManifestStageWithoutGoingDirect) {
    const RunResult run = runUnder({"gone", true, kDeadProxy, "<-loopback>"});

    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("Error: type=<0> data=<>\n"), std::string::npos) << run.err;
    EXPECT_TRUE(requestedPaths().empty());
}

// A proxy server given with a user and password uses them, and neither reaches a line.
TEST_F(SystemProxyTest, CredentialsOfTheProxyNeverReachTheConsoleOrTheLog) {
    const RunResult run =
        runUnder({"credentials", true, "https=proxyuser:S3cretPw@127.0.0.1:1", "<-loopback>"});

    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("Error: type=<0> data=<>\n"), std::string::npos) << run.err;
    const std::string log = test_support::read_file(inFolder("launcher.log"));
    EXPECT_NE(log.find("Error[asHttpDownload]: curl_easy_perform failed."), std::string::npos)
        << log;
    EXPECT_NE(log.find("(through the system proxy <http://127.0.0.1:1>)"), std::string::npos)
        << log;
    for (const std::string& text : {run.out, run.err, log}) {
        EXPECT_EQ(text.find("S3cretPw"), std::string::npos) << text;
        EXPECT_EQ(text.find("proxyuser"), std::string::npos) << text;
    }
}

} // namespace
} // namespace launcher_test
