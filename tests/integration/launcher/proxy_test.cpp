// The console launcher behind a proxy: its downloads tunnel through the CONNECT proxy
// named by https_proxy (or HTTPS_PROXY), and go direct for hosts that NO_PROXY names.
#include "workflow_fixture.h"

#include "support/child_process.h"
#include "support/connect_proxy.h"
#include "support/files.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace launcher_test {
namespace {

// Runs the launcher with chosen proxy variables, then compares what the release server and the
// CONNECT proxy each recorded. The fixture publishes a manifest and one zip before the test body,
// and a case's variables get the proxy's URL just before the run. The server's list shows whether
// the downloads arrived, the proxy's list which way they went. The last test destroys the proxy
// before the run and expects a failure.
struct ProxyCase {
    const char* name;
    std::map<std::string, std::string> env; // "PROXY" in a value stands for the proxy's URL
};

class ProxyTest : public WorkflowTest, public ::testing::WithParamInterface<ProxyCase> {
protected:
    ProxyTest() {
        publishSoftware("tavrik-0.2.1.zip", "tavrik");
        publishManifest("0.2.2", "launcher.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});
    }

    // Runs the launcher with only the proxy settings of `env`, whatever the test's own are.
    RunResult runWithEnvironment(std::map<std::string, std::string> env) {
        for (auto& [name, value] : env) {
            // Only a value that is exactly PROXY is replaced: the cases are built before any
            // fixture, and so any proxy URL, exists.
            if (value == "PROXY")
                value = m_proxy->url();
        }
        return runWithProxyVariables(env);
    }

    // Held by pointer so that a test can destroy the proxy while the fixture lives on.
    std::unique_ptr<test_support::ConnectProxy> m_proxy =
        std::make_unique<test_support::ConnectProxy>();
};

// Separate suites, so that each list of cases below feeds only its own test.
class ThroughTheProxy : public ProxyTest {};
class PastTheProxy : public ProxyTest {};

TEST_P(ThroughTheProxy, EveryDownloadTunnelsThroughIt) {
    const RunResult run = runWithEnvironment(GetParam().env);

    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    const std::vector<std::string> served = requestedPaths();
    EXPECT_EQ(served, (std::vector<std::string>{"/version_update_info.xml", "/tavrik-0.2.1.zip"}));
    // Both downloads, one after the other, through one tunnel to the vendor server.
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(m_server->port()) + " 200";
    // Compares the whole list, so a second tunnel or a refused attempt fails too.
    EXPECT_EQ(m_proxy->requests(), std::vector<std::string>{tunnel});
}

INSTANTIATE_TEST_SUITE_P(Variables, ThroughTheProxy,
                         ::testing::Values(ProxyCase{"lower_case", {{"https_proxy", "PROXY"}}},
                                           ProxyCase{"upper_case", {{"HTTPS_PROXY", "PROXY"}}},
                                           ProxyCase{"no_proxy_for_other_hosts",
                                                     {{"https_proxy", "PROXY"},
                                                      {"NO_PROXY", "example.com,localhost"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PastTheProxy, NoProxyNamesTheHost) {
    const RunResult run = runWithEnvironment(GetParam().env);

    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    EXPECT_EQ(requestedPaths().size(), 2u);
    EXPECT_TRUE(m_proxy->requests().empty());
}

// Each case also sets https_proxy, so an idle proxy is owed to the exclusion alone.
INSTANTIATE_TEST_SUITE_P(
    Variables, PastTheProxy,
    ::testing::Values(
        ProxyCase{"upper_case", {{"https_proxy", "PROXY"}, {"NO_PROXY", "127.0.0.1"}}},
        ProxyCase{"lower_case", {{"https_proxy", "PROXY"}, {"no_proxy", "127.0.0.1"}}},
        ProxyCase{"in_a_list", {{"https_proxy", "PROXY"}, {"NO_PROXY", "example.com, 127.0.0.1"}}},
        ProxyCase{"everything", {{"https_proxy", "PROXY"}, {"NO_PROXY", "*"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyTest, AProxyThatIsGoneFailsTheManifestStageWithoutGoingDirect) {
    const std::string gone = m_proxy->url();
    m_proxy.reset();

    // Passes the saved URL itself: the word PROXY would make the helper dereference the pointer
    // reset above.
    const RunResult run = runWithEnvironment({{"https_proxy", gone}});

    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("Error: type=<0> data=<>\n"), std::string::npos) << run.err;
    // The server is still there to record a direct request, so an empty list rules out a fallback.
    EXPECT_TRUE(requestedPaths().empty());
}

} // namespace
} // namespace launcher_test
