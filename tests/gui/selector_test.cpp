// The real selector popup, shown by a launcher that asks instead of choosing,
// against an HTTPS vendor server on an ephemeral port.
#include "launcher_process.h"
#include "popup_checks.h"
#include "site.h"
#include "x_session.h"

#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "support/vendor_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#ifndef SELECTOR_DRIVER
#error "SELECTOR_DRIVER names the driver program"
#endif

namespace gui_test {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;

constexpr Rgb kButtonBorder{204, 204, 204};

// GoogleTest builds a new fixture for each test, so no site, folder or server is shared between
// tests. Members are destroyed in reverse order: the process first, then the server, then the
// folders both were using.
class SelectorPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        // The server comes first because both later steps need it: its URL, with a port known only
        // now, goes into the manifest, and its CA file goes into the launcher folder.
        m_server = std::make_unique<test_support::VendorServer>(m_site.path());
        writeSite(m_site.path(), m_server->url("vantorium-1.3.0.zip"), 1024);
        installLauncher(m_folder.path(), SELECTOR_DRIVER, m_server->caFile());
    }

    // The path may carry a server prefix, as in "_slow/100/version_update_info.xml", which delays
    // the manifest without changing the files on the site.
    void startDriver(const std::string& manifestPath = "version_update_info.xml") {
        m_process = startInFolder(m_folder / "selector_driver", m_folder.path(),
                                  {m_server->url(manifestPath)});
    }

    // A failed ASSERT here returns only from this helper. Tests that go on to use the window wrap
    // the call in ASSERT_NO_FATAL_FAILURE so that they stop too.
    void waitForSelector() {
        // The condition stores the window id as it polls; 0 means that no window has been found
        // yet.
        eventually([&] { return (m_window = findLauncherWindow(m_process->pid())) != 0; }, 30s);
        ASSERT_NE(m_window, 0u) << m_process->output();
        // A slow manifest shows the checking popup first, in the same window: wait until
        // its title ("正在检查更新") has given way to the selector's ("选择程序").
        (void)waitToSee(m_window, popupTitled(104));
        // Clicks are given as window pixels added to this position, so it has to be read before
        // the first click or capture.
        m_geometry = windowGeometry(m_window);
    }

    // The whole log line has to match, status included, so a zip request answered with anything
    // but 200 does not count.
    bool zipRequested() const {
        const std::vector<std::string> log = m_server->requests();
        return std::find(log.begin(), log.end(), "GET /vantorium-1.3.0.zip 200") != log.end();
    }

    test_support::TempDir m_site{"gui-selector-site"};
    test_support::TempDir m_folder{"gui-selector"};
    std::unique_ptr<test_support::VendorServer> m_server;
    std::unique_ptr<ChildProcess> m_process;
    unsigned long m_window = 0;
    Geometry m_geometry{};
};

TEST_F(SelectorPopupTest, NoWindowExistsUntilThePopupIsDrawn) {
    startDriver("_slow/100/version_update_info.xml"); // a few seconds
    // While the manifest loads the launcher has not even opened its window.
    EXPECT_FALSE(eventually([] { return !allLauncherWindows().empty(); }, 1500ms))
        << "a window exists while the manifest loads";
    // A driver that had already ended would have no window either, so the check above means
    // something only while the process runs.
    EXPECT_TRUE(m_process->running());

    waitForSelector();
    EXPECT_EQ(allLauncherWindows(), std::vector<unsigned long>{m_window});
    click(m_geometry.x + 484, m_geometry.y + 22);
    EXPECT_EQ(m_process->waitForExit(30s), 0);
}

TEST_F(SelectorPopupTest, TheSoftwareButtonInstallsAndStartsVantorium) {
    startDriver();
    ASSERT_NO_FATAL_FAILURE(waitForSelector());
    const Screenshot shot = capture(m_geometry);
    // "选择程序" centred on the header; the centred button (84 x 26 at 211, 158)
    // with its grey border.
    const Span title = titleSpan(shot);
    EXPECT_NEAR(title.max - title.min, 104, 6);
    EXPECT_NEAR((title.min + title.max) / 2.0, 253, 4);
    // These are the button's first and last pixel rows (158 + 26 - 1 = 183). Each strip is 84 x 1
    // pixels, and more than 70 must match, so up to 13 may differ.
    EXPECT_GT(shot.count(211, 158, 295, 159, kButtonBorder, 8), 70);
    EXPECT_GT(shot.count(211, 183, 295, 184, kButtonBorder, 8), 70);
    // Checked before the click: the download has to wait for the user's choice.
    EXPECT_FALSE(zipRequested());

    // The middle of the button: 211 + 84 / 2 = 253 and 158 + 26 / 2 = 171.
    click(m_geometry.x + 253, m_geometry.y + 171);
    const std::optional<int> status = m_process->waitForExit(30s);
    ASSERT_TRUE(status) << m_process->output();
    EXPECT_EQ(*status, 0) << m_process->output();
    EXPECT_TRUE(zipRequested());
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(m_folder / kStartedMarker); }, 30s))
        << m_process->output();
    EXPECT_TRUE(allLauncherWindows().empty());
}

TEST_F(SelectorPopupTest, TheCloseCrossEndsTheProgramWithoutInstalling) {
    startDriver();
    ASSERT_NO_FATAL_FAILURE(waitForSelector());
    click(m_geometry.x + 484, m_geometry.y + 22);
    const std::optional<int> status = m_process->waitForExit(30s);
    ASSERT_TRUE(status) << m_process->output();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(zipRequested());
    EXPECT_FALSE(std::filesystem::exists(m_folder / kStartedMarker));
}

} // namespace
} // namespace gui_test
