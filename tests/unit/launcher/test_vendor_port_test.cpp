// The port that tests hand a launcher of a test build: it takes the place of the port of
// a loopback manifest URL, and of nothing else.
#include "app/test_vendor_port.h"

#include "support/platform_facts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PortCase {
    const char* name;
    const char* port; // LAUNCHER_TEST_VENDOR_PORT; empty: not set
    const char* built;
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const PortCase& c) {
    return out << c.name;
}

class TestVendorPort : public ::testing::TestWithParam<PortCase> {
protected:
    void TearDown() override { test_support::setEnvironmentVariable(kVariable, ""); }
    static constexpr const char* kVariable = "LAUNCHER_TEST_VENDOR_PORT";
};

TEST_P(TestVendorPort, TakesThePlaceOfTheLoopbackPortOnly) {
    const PortCase& c = GetParam();
    test_support::setEnvironmentVariable(kVariable, c.port);
    EXPECT_EQ(build::withTestVendorPort(c.built), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, TestVendorPort,
    ::testing::Values(
        PortCase{"unset", "", "https://127.0.0.1:25000/version_update_info.xml",
                 "https://127.0.0.1:25000/version_update_info.xml"},
        PortCase{"given", "41234", "https://127.0.0.1:25000/version_update_info.xml",
                 "https://127.0.0.1:41234/version_update_info.xml"},
        PortCase{"faultPathKept", "41234",
                 "https://127.0.0.1:25000/_slow/50/version_update_info.xml",
                 "https://127.0.0.1:41234/_slow/50/version_update_info.xml"},
        PortCase{"eachLoopbackLocationOfAList", "41234",
                 "https://127.0.0.2:25000/version_update_info.xml,"
                 "https://127.0.0.1:25000/mirror/version_update_info.xml,"
                 "https://127.0.0.1:25000/version_update_info.xml",
                 "https://127.0.0.2:41234/version_update_info.xml,"
                 "https://127.0.0.1:41234/mirror/version_update_info.xml,"
                 "https://127.0.0.1:41234/version_update_info.xml"},
        PortCase{"otherHost", "41234", "https://updates.example.com/version_update_info.xml",
                 "https://updates.example.com/version_update_info.xml"},
        PortCase{"otherLoopbackAddress", "41234", "https://127.0.0.3:25000/version_update_info.xml",
                 "https://127.0.0.3:25000/version_update_info.xml"},
        PortCase{"loopbackNamedOtherwise", "41234",
                 "https://localhost:25000/version_update_info.xml",
                 "https://localhost:25000/version_update_info.xml"},
        PortCase{"notDigits", "41a34", "https://127.0.0.1:25000/version_update_info.xml",
                 "https://127.0.0.1:25000/version_update_info.xml"},
        PortCase{"tooLong", "412345", "https://127.0.0.1:25000/version_update_info.xml",
                 "https://127.0.0.1:25000/version_update_info.xml"}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

} // namespace
