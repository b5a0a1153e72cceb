// The manifest stage in the window: the error popup's offline start when a line is
// installed, and the checking popup while the manifest is slow to come.
#include "popup_checks.h"
#include "window_fixture.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace gui_test {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;

// The buttons of the error popup's row, window pixels: "离线启动" left of "确定".
constexpr int kOfflineLeft = 310, kOfflineRight = 394, kConfirmLeft = 402, kConfirmRight = 478;
constexpr int kButtonTop = 158, kButtonBottom = 184, kButtonMiddle = 171;

int labelPixels(const Screenshot& shot, int left, int right) {
    return shot.count(left, kButtonTop, right, kButtonBottom, kTextGrey, 60);
}

// The error popup of the manifest stage: "启动失败" and no bar.
bool showsFetchError(const Screenshot& shot) {
    const Span title = titleSpan(shot);
    return std::abs(title.max - title.min - 104) <= 6 &&
           shot.count(kBarLeft, kBarTop, kBarRight, kBarBottom, kBarTrack, 3) == 0;
}

// The left edge of the bar's fill in its middle row, when the fill is a segment
// with track on at least one side; -1 otherwise.
int movingSegmentLeft(const Screenshot& shot) {
    const int y = (kBarTop + kBarBottom) / 2;
    int left = -1;
    int filled = 0;
    for (int x = kBarLeft; x < kBarRight; ++x) {
        if (shot.count(x, y, x + 1, y + 1, kBarFill, 3) == 1) {
            left = left < 0 ? x : left;
            ++filled;
        }
    }
    const int track = shot.count(kBarLeft, y, kBarRight, y + 1, kBarTrack, 3);
    const bool segment =
        filled >= 120 && filled <= 130 && filled + track >= kBarRight - kBarLeft - 2;
    return segment ? left : -1;
}

bool onlyManifestRequested(const std::vector<std::string>& requests) {
    for (const std::string& line : requests) {
        if (line.find("version_update_info.xml") == std::string::npos)
            return false;
    }
    return true;
}

struct OfflineCase {
    const char* name;
    int x; // window pixels of the click
    bool starts;
};

void PrintTo(const OfflineCase& c, std::ostream* out) {
    *out << c.name;
}

class OfflineStartTest : public LauncherWindowTest,
                         public ::testing::WithParamInterface<OfflineCase> {};

// Installed once, then the server is gone: the error popup offers the installed line.
TEST_P(OfflineStartTest, AnInstalledLineCanStartWithoutTheManifest) {
    writeSite(m_site.path(), zipUrl(), 1024);
    startServer();
    ChildProcess& installing = startLauncher();
    const std::optional<int> installed = waitForExit();
    ASSERT_TRUE(installed && *installed == 0) << installing.output();
    ASSERT_TRUE(eventually([&] { return started(); }, 10s)) << installing.output();
    std::filesystem::remove(m_folder / kStartedMarker);
    const std::string record = test_support::read_file(m_folder / "vantorium.version");
    m_server.reset();

    ChildProcess& launcher = run();
    const unsigned long window = waitForWindow(errorPopup());
    ASSERT_NE(window, 0u);
    const Geometry g = windowGeometry(window);
    const Screenshot shot = capture(g);
    EXPECT_TRUE(showsFetchError(shot));
    // Two labels of the same style in one row: "离线启动" wider, "确定" at its place.
    const int offline = labelPixels(shot, kOfflineLeft, kOfflineRight);
    const int confirm = labelPixels(shot, kConfirmLeft, kConfirmRight);
    EXPECT_GT(confirm, 20);
    EXPECT_GT(offline, confirm);
    EXPECT_EQ(labelPixels(shot, 28, kOfflineLeft - 2), 0);

    click(g.x + GetParam().x, g.y + kButtonMiddle);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0) << launcher.output();
    EXPECT_EQ(eventually([&] { return started(); }, GetParam().starts ? 10s : 1s),
              GetParam().starts)
        << launcher.output();
    EXPECT_EQ(test_support::read_file(m_folder / "vantorium.version"), record);
    EXPECT_TRUE(allLauncherWindows().empty());
    // The failed check is in this run's log, the install in the one before.
    const std::string log = test_support::read_file(m_folder / "launcher.log");
    EXPECT_NE(log.find("Error[asHttpDownload]: curl_easy_perform failed.\n"), std::string::npos)
        << log;
    const std::string before = test_support::read_file(m_folder / "launcher.log.1");
    EXPECT_EQ(before.find("curl_easy_perform"), std::string::npos) << before;
}

INSTANTIATE_TEST_SUITE_P(Buttons, OfflineStartTest,
                         ::testing::Values(OfflineCase{"start_offline", 352, true},
                                           OfflineCase{"ok_button", 440, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing installed: the popup is as before, "确定" alone.
TEST_F(LauncherWindowTest, WithNothingInstalledTheFetchErrorHasOneButton) {
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow(errorPopup());
    ASSERT_NE(window, 0u);
    const Geometry g = windowGeometry(window);
    const Screenshot shot = capture(g);
    EXPECT_TRUE(showsFetchError(shot));
    EXPECT_GT(labelPixels(shot, kConfirmLeft, kConfirmRight), 20);
    EXPECT_EQ(labelPixels(shot, 28, kConfirmLeft - 2), 0);
    click(g.x + 352, g.y + kButtonMiddle); // where "离线启动" would be: nothing happens
    click(g.x + 440, g.y + kButtonMiddle);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(started());
}

// The cause line under an error's text, window pixels: grey text just above the button row.
int causePixels(const Screenshot& shot) {
    return shot.count(43, 136, 463, 156, Rgb{115, 115, 115}, 60);
}

// A launcher built with a key refusing an unsigned manifest: the fetch error's title and
// text as ever, and under the text one small line with the cause ("更新信息的签名无效").
// The same error for a server that is down has no such line.
TEST_F(LauncherWindowTest, ARefusedManifestShowsItsCauseUnderTheText) {
    {
        ChildProcess& launcher = startLauncher(); // no server: no cause to show
        const unsigned long window = waitForWindow();
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(errorPopupShown(window)) << launcher.output();
        const Screenshot shot = capture(windowGeometry(window));
        EXPECT_TRUE(showsFetchError(shot));
        EXPECT_EQ(causePixels(shot), 0);
        m_process.reset();
    }
    writeSite(m_site.path(), zipUrl(), 1024);
    startServer();
    m_program = KEYED_LAUNCHER;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        std::filesystem::remove_all(entry.path()); // a fresh folder for the keyed launcher
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    // The fetch error's title and text, the cause where a bar would be (its light edges
    // pass for a bar's track, so no bar is told by the fill alone).
    std::optional<Screenshot> shot;
    eventually(
        [&] {
            shot = capture(windowGeometry(window));
            const Span title = titleSpan(*shot);
            return std::abs(title.max - title.min - 104) <= 6 &&
                   shot->count(43, 100, 463, 130, kTextGrey, 40) > 100 && causePixels(*shot) > 40;
        },
        30s);
    ASSERT_TRUE(shot);
    const Span title = titleSpan(*shot);
    EXPECT_LE(std::abs(title.max - title.min - 104), 6) << "启动失败";
    EXPECT_GT(shot->count(43, 100, 463, 130, kTextGrey, 40), 100) << launcher.output();
    EXPECT_GT(causePixels(*shot), 40);
    EXPECT_EQ(shot->count(kBarLeft, kBarTop, kBarRight, kBarBottom, kBarFill, 3), 0);
    // One line, left-aligned at the text's margin: nothing right of the cause's end.
    EXPECT_EQ(shot->count(300, 136, 463, 156, Rgb{115, 115, 115}, 60), 0);
    EXPECT_GT(labelPixels(*shot, kConfirmLeft, kConfirmRight), 20);
    const std::string log = test_support::read_file(m_folder / "launcher.log");
    EXPECT_NE(log.find("cause: manifest refused: the manifest carries no signature."),
              std::string::npos)
        << log;
    EXPECT_TRUE(onlyManifestRequested(m_server->requests()));
}

// "--help" prints the usage and touches nothing: no window, no file, no request.
TEST_F(LauncherWindowTest, HelpPrintsTheUsageWithoutAWindow) {
    startServer();
    install();
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.path()))
        before.insert(entry.path().string());
    m_process = startInFolder(m_folder / "launcher", m_folder.path(), {"--help"});
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    const std::string out = test_support::read_file(m_folder / "stdout.txt");
    EXPECT_NE(out.find("--softwarever=KEY-MAJOR.MINOR"), std::string::npos) << out;
    EXPECT_NE(out.find(m_folder / "launcher.log"), std::string::npos) << out;
    EXPECT_EQ(test_support::read_file(m_folder / "stderr.txt"), "");
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.path()))
        after.insert(entry.path().string());
    after.erase(m_folder / "stdout.txt");
    after.erase(m_folder / "stderr.txt");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(m_server->requests().empty());
    EXPECT_TRUE(allLauncherWindows().empty());
}

class SlowManifestTest : public LauncherWindowTest {
protected:
    // Screenshots until the checking popup has shown its bar at two places.
    ::testing::AssertionResult seesTheCheckingPopupMove(unsigned long window,
                                                        ChildProcess& launcher) {
        std::set<int> places;
        int lastWidth = -1;
        int lastLeft = -1;
        eventually(
            [&] {
                if (!launcher.running())
                    return true;
                // Read before the screenshot: a frame drawn before the workflow went on
                // may still be on screen after the next request.
                const bool waiting = onlyManifestRequested(m_server->requests());
                const std::optional<Geometry> open = openWindowGeometry(window);
                if (!open)
                    return true; // the launcher ended its window
                const Screenshot shot = capture(*open);
                const int left = movingSegmentLeft(shot);
                const Span title = titleSpan(shot);
                lastWidth = title.max - title.min;
                lastLeft = left;
                if (left >= 0 && std::abs(title.max - title.min - kCheckingTitleWidth) <= 6) {
                    if (waiting)
                        places.insert(left);
                    else
                        EXPECT_TRUE(checkingPopupGoes(window, launcher))
                            << "the checking popup stays after the manifest arrived";
                }
                return places.size() >= 2;
            },
            30s);
        if (places.size() >= 2)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "last title width " << lastWidth << ", segment at " << lastLeft;
    }
    // Whether the checking popup's title leaves the window (or the launcher ends) soon.
    static bool checkingPopupGoes(unsigned long window, ChildProcess& launcher) {
        return eventually(
            [&] {
                const std::optional<Geometry> open = openWindowGeometry(window);
                if (!launcher.running() || !open)
                    return true;
                const Span title = titleSpan(capture(*open));
                return std::abs(title.max - title.min - kCheckingTitleWidth) > 6;
            },
            2s);
    }
    // "正在检查更新" at 32 px, from the first glyph's ink to the last one's.
    static constexpr int kCheckingTitleWidth = 159;
};

// The manifest arrives after about five seconds: the checking popup shows meanwhile,
// then the workflow installs and starts the software as usual.
TEST_F(SlowManifestTest, TheCheckingPopupShowsUntilTheManifestArrives) {
    m_program = SLOW_MANIFEST_LAUNCHER;
    writeSite(m_site.path(), zipUrl(), 1024);
    startServer();
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(seesTheCheckingPopupMove(window, launcher)) << launcher.output();

    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0) << launcher.output();
    EXPECT_TRUE(eventually([&] { return started(); }, 10s)) << launcher.output();
}

// Every attempt breaks off slowly: the checking popup shows, then the error popup
// replaces it.
TEST_F(SlowManifestTest, AManifestThatFailsSlowlyEndsInTheErrorPopup) {
    m_program = FAILING_MANIFEST_LAUNCHER;
    writeSite(m_site.path(), zipUrl(), 1024);
    startServer();
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(seesTheCheckingPopupMove(window, launcher)) << launcher.output();

    ASSERT_TRUE(eventually([&] { return showsFetchError(capture(windowGeometry(window))); }, 60s))
        << launcher.output();
    EXPECT_EQ(m_server->requests().size(), 11u);
    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + kButtonMiddle);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(started());
}

} // namespace
} // namespace gui_test
