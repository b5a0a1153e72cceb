// The installed launcher in a real window on the X display, against the HTTPS
// vendor server on the launcher's own port.
#include "popup_checks.h"
#include "window_fixture.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "support/vendor_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace gui_test {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;

TEST_F(LauncherWindowTest, FirstInstallShowsProgressThenStartsTheSoftwareAndLeaves) {
    writeSite(m_site.path(), zipUrl("_slow/120000/"), 600 * 1024);
    startServer();
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    const Geometry g = windowGeometry(window);
    EXPECT_EQ(g.width, 506);
    EXPECT_EQ(g.height, 206);

    const std::optional<Screenshot> shot = partlyFilledBar(window, launcher);
    ASSERT_TRUE(shot) << "no progress frame with a partly filled bar\n" << launcher.output();
    // The header band, pixel for pixel, where the title does not cover it.
    for (const auto& [x, y] : {std::pair{2, 2}, {250, 3}, {60, 66}, {503, 60}})
        EXPECT_TRUE(near(shot->at(x, y), headerPixel(x, y))) << "header at " << x << "," << y;
    // "更新Vantorium" in white, centred on the header, drawn at 32 px in every
    // frame (at 25.6 px it would be about 143 px wide).
    const Span title = titleSpan(*shot);
    EXPECT_NEAR(title.max - title.min, 179, 6);
    EXPECT_NEAR((title.min + title.max) / 2.0, 253, 4);
    // The bar: 43 px from both sides, 16 px high, bottom 52 px above the popup's bottom.
    EXPECT_TRUE(near(shot->at(kBarLeft, kBarTop), kBarFill));
    EXPECT_TRUE(near(shot->at(kBarLeft, kBarBottom - 1), kBarFill));
    EXPECT_TRUE(near(shot->at(kBarLeft - 1, 146), kWhite));
    EXPECT_TRUE(near(shot->at(kBarLeft, kBarTop - 1), kWhite));
    EXPECT_TRUE(near(shot->at(kBarLeft, kBarBottom), kWhite));
    EXPECT_TRUE(near(shot->at(kBarRight - 1, 146), kBarTrack));
    EXPECT_TRUE(near(shot->at(kBarRight, 146), kWhite));
    // The progress text in grey between header and bar.
    EXPECT_GT(shot->count(43, 100, 463, 130, kTextGrey, 40), 100);

    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0) << launcher.output();
    // The software runs detached; it writes its marker in its own time.
    EXPECT_TRUE(eventually([&] { return started(); }, 30s)) << launcher.output();
    EXPECT_TRUE(allLauncherWindows().empty());
}

TEST_F(LauncherWindowTest, AFailedDownloadReplacesTheProgressWithItsError) {
    // Every attempt gets 100 kB of the zip, then the connection drops; the server ignores
    // Range, so no attempt gets further than the last.
    writeSite(m_site.path(), zipUrl("_norange/_drop/100000/99/_slow/100000/"), 600 * 1024);
    startServer();
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(partlyFilledBar(window, launcher)) << launcher.output();

    // "更新失败" in the header, the message below, and no bar any more.
    const bool errorShown = eventually(
        [&] {
            const Screenshot shot = capture(windowGeometry(window));
            const Span title = titleSpan(shot);
            return std::abs(title.max - title.min - 104) <= 6 &&
                   shot.count(kBarLeft, kBarTop, kBarRight, kBarBottom, kBarTrack, 3) == 0 &&
                   shot.count(43, 100, 463, 130, kTextGrey, 40) > 100;
        },
        30s);
    ASSERT_TRUE(errorShown) << launcher.output();
    EXPECT_EQ(findLauncherWindow(launcher.pid()), window);

    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(started());
}

TEST_F(LauncherWindowTest, MissingFontAndImagesStillGiveAWorkingErrorPopup) {
    install();
    for (const char* name : {"resources/fonts/msyh.ttf", "resources/textures/popup_bg.png",
                             "resources/textures/logo.png"})
        std::filesystem::remove(m_folder / name);
    ChildProcess& launcher = run();
    const unsigned long window = waitForWindow(headerlessErrorPopup());
    ASSERT_NE(window, 0u);
    const Geometry g = windowGeometry(window);
    const Screenshot shot = capture(g);
    // No header: the message starts 36 px below the top, on white.
    EXPECT_TRUE(near(shot.at(2, 2), kWhite));
    EXPECT_GT(shot.count(43, 36, 463, 60, kTextGrey, 40), 50);

    click(g.x + 440, g.y + 171);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
    const std::string errors = test_support::read_file(m_folder / "stderr.txt");
    EXPECT_NE(errors.find("Warning: font resources/fonts/msyh.ttf not found, using the built-in "
                          "font.\n"),
              std::string::npos)
        << errors;
}

// Without a display (none, or one that cannot be opened) an up-to-date start
// needs no window and starts the software; a start that must show a popup ends
// with -1 and one line that says why.
TEST_F(LauncherWindowTest, WithoutADisplayOnlyAStartThatNeedsAPopupFails) {
    writeSite(m_site.path(), zipUrl(), 1024);
    install(); // no server yet: the manifest fails, its error popup is needed
    const std::string program = m_folder / "launcher";
    const auto runWithout = [&](const char* display) -> ChildProcess& {
        if (display == nullptr)
            return run({"DISPLAY", "WAYLAND_DISPLAY"});
        m_process =
            startInFolder("/usr/bin/env", m_folder.path(),
                          {"-u", "WAYLAND_DISPLAY", std::string("DISPLAY=") + display, program});
        return *m_process;
    };
    const char* const displays[] = {nullptr, ":4242"};
    for (const char* display : displays) {
        SCOPED_TRACE(display ? display : "no DISPLAY");
        ChildProcess& failing = runWithout(display);
        std::optional<int> status = waitForExit();
        ASSERT_TRUE(status) << failing.output();
        EXPECT_EQ(*status, 255) << failing.output(); // -1
        const std::string errors = test_support::read_file(m_folder / "stderr.txt");
        const std::string line = "Error[initGui]: the window system cannot be opened: X11: ";
        const std::size_t at = errors.find(line);
        EXPECT_NE(at, std::string::npos) << errors;
        EXPECT_EQ(errors.find("Error[initGui]", at + 1), std::string::npos) << errors;
    }

    startServer();
    ChildProcess& installing = run();
    std::optional<int> status = waitForExit();
    ASSERT_TRUE(status && *status == 0) << installing.output();
    for (const char* display : displays) {
        SCOPED_TRACE(display ? display : "no DISPLAY");
        std::filesystem::remove(m_folder / kStartedMarker);
        ChildProcess& upToDate = runWithout(display);
        status = waitForExit();
        ASSERT_TRUE(status) << upToDate.output();
        EXPECT_EQ(*status, 0) << upToDate.output();
        EXPECT_TRUE(eventually([&] { return started(); }, 10s)) << upToDate.output();
        EXPECT_EQ(test_support::read_file(m_folder / "stderr.txt").find("initGui"),
                  std::string::npos);
    }
}

// The window is shown with its popup in its first frame, and no frame without one is
// ever presented (ImGui holds a popup back in the frame it opens): the witness build
// reports every frame before its swap.
TEST_F(LauncherWindowTest, EveryFramePresentedHasItsPopup) {
    m_program = FRAME_WITNESS_LAUNCHER;
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow(errorPopup());
    ASSERT_NE(window, 0u);
    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171);
    ASSERT_TRUE(waitForExit()) << launcher.output();
    const std::string errors = test_support::read_file(m_folder / "stderr.txt");
    EXPECT_NE(errors.find("frame witness: frame 1 with a popup\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("without a popup"), std::string::npos) << errors;
}

struct CloseCase {
    const char* name;
    int x; // window pixels
    int y;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class ErrorPopupTest : public LauncherWindowTest,
                       public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ErrorPopupTest, ServerDownShowsTheFetchErrorAndAClickEndsWithZero) {
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow(errorPopup());
    ASSERT_NE(window, 0u);
    const Geometry g = windowGeometry(window);
    const Screenshot shot = capture(g);
    // "启动失败": four glyphs of 32 px, centred; the message below in grey.
    const Span title = titleSpan(shot);
    EXPECT_NEAR(title.max - title.min, 104, 6);
    EXPECT_NEAR((title.min + title.max) / 2.0, 253, 4);
    EXPECT_GT(shot.count(43, 100, 463, 130, kTextGrey, 40), 100);
    // No progress bar is left on screen.
    EXPECT_EQ(shot.count(kBarLeft, kBarTop, kBarRight, kBarBottom, kBarTrack, 3), 0);
    EXPECT_TRUE(launcher.running());

    click(g.x + GetParam().x, g.y + GetParam().y);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(allLauncherWindows().empty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, ErrorPopupTest,
                         ::testing::Values(CloseCase{"ok_button", 440, 171},
                                           CloseCase{"close_cross", 484, 22}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherWindowTest, DraggingTheEmptyAreaMovesTheWindowAndTheButtonDoesNotDrag) {
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow(errorPopup());
    ASSERT_NE(window, 0u);
    const Geometry before = windowGeometry(window);

    drag(before.x + 150, before.y + 110, before.x + 150 + 70, before.y + 110 + 45);
    const Geometry moved = waitForPosition(window, before.x + 70, before.y + 45);
    EXPECT_EQ(moved.x, before.x + 70);
    EXPECT_EQ(moved.y, before.y + 45);

    // Press, motion and release handled in one frame move it as well.
    quickDrag(moved.x + 300, moved.y + 100, moved.x + 300 - 50, moved.y + 100 + 20);
    const Geometry quick = waitForPosition(window, moved.x - 50, moved.y + 20);
    EXPECT_EQ(quick.x, moved.x - 50);
    EXPECT_EQ(quick.y, moved.y + 20);

    // Pressed on "确定" and released off it: neither a drag nor a click. The cross is
    // then clicked where it is without a move; events are handled in order, so the
    // launcher ending proves the press was handled and did not move the window
    // (100 px to the left, the click would miss the window).
    drag(quick.x + 440, quick.y + 171, quick.x + 340, quick.y + 141);
    EXPECT_TRUE(launcher.running());
    click(quick.x + 484, quick.y + 22);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << "the cross was not where the window had been\n" << launcher.output();
    EXPECT_EQ(*status, 0);
}

// A launcher folder that cannot be written: the lock file cannot be made, and the first
// stage, which writes the manifest there, fails with its popup instead of a silent end.
TEST_F(LauncherWindowTest, AFolderThatCannotBeWrittenShowsTheFirstStagesError) {
    writeSite(m_site.path(), zipUrl(), 1024);
    startServer();
    install();
    const std::set<std::string> before = folderEntries(m_folder.path());
    const UnwritableFolder unwritable(m_folder.path());
    if (!unwritable.set())
        GTEST_SKIP() << "chattr +i is not possible here (needs CAP_LINUX_IMMUTABLE)";
    const test_support::TempDir output("gui-output");
    test_support::ProcessOptions options;
    options.workingDirectory = m_folder.path();
    options.stdoutPath = output / "stdout.txt";
    options.stderrPath = output / "stderr.txt";
    m_process =
        std::make_unique<ChildProcess>(std::vector<std::string>{m_folder / "launcher"}, options);

    const unsigned long window = waitForWindow(errorPopup());
    ASSERT_NE(window, 0u);
    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171); // "确定"
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << m_process->output();
    EXPECT_EQ(*status, 0);
    const std::string errors = test_support::read_file(output / "stderr.txt");
    EXPECT_NE(errors.find("Error[onError]: type=<0> cause: lock <"), std::string::npos) << errors;
    EXPECT_EQ(folderEntries(m_folder.path()), before);
    EXPECT_TRUE(m_server->requests().empty());
}

TEST_F(LauncherWindowTest, ClosingTheWindowDuringADownloadEndsWithZero) {
    writeSite(m_site.path(), zipUrl("_slow/20000/"), 600 * 1024);
    startServer();
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(partlyFilledBar(window, launcher)) << launcher.output();

    requestClose(window);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(started());
    EXPECT_TRUE(allLauncherWindows().empty());
}

// The window closed while a download runs at full speed: the worker keeps
// posting while the process ends, which must neither crash nor trip a
// sanitizer, at whatever moment it comes.
TEST_F(LauncherWindowTest, ClosingDuringAnUnthrottledDownloadEndsCleanlyEveryTime) {
    writeSite(m_site.path(), zipUrl(), 256 * 1024 * 1024);
    startServer();
    install();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ChildProcess& launcher = run();
        const unsigned long window = waitForWindow();
        ASSERT_NE(window, 0u);
        requestClose(window);
        const std::optional<int> status = waitForExit();
        ASSERT_TRUE(status) << launcher.output();
        EXPECT_EQ(*status, 0) << launcher.output();
        EXPECT_FALSE(started()) << "the download ended before the close: nothing was tested";
        const std::string errors = test_support::read_file(m_folder / "stderr.txt");
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
}

// A double click that starts two launchers in one folder: the second finds the first at
// work and ends at once, showing nothing; the first installs and starts the software.
TEST_F(LauncherWindowTest, TwoLaunchersStartedTogetherBothEndWithZeroAndOneInstalls) {
    writeSite(m_site.path(), zipUrl("_slow/400000/"), 200 * 1024);
    startServer();
    install();
    ChildProcess& first = run();
    std::this_thread::sleep_for(50ms); // the stagger of a double click
    test_support::ProcessOptions options;
    options.workingDirectory = m_folder.path();
    options.stdoutPath = m_folder / "second-out.txt";
    options.stderrPath = m_folder / "second-err.txt";
    ChildProcess second({m_folder / "launcher"}, options);

    const std::optional<int> firstStatus = waitForExit();
    const std::optional<int> secondStatus = second.waitForExit(30s);
    ASSERT_TRUE(firstStatus && secondStatus) << first.output();
    EXPECT_EQ(*firstStatus, 0) << first.output();
    EXPECT_EQ(*secondStatus, 0) << second.output();
    EXPECT_TRUE(started());
    // One workflow ran: the manifest and the zip were fetched once each.
    const std::vector<std::string> requests = m_server->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& line) {
                                return line.find("/version_update_info.xml ") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& line) {
                                return line.find("vantorium-1.3.0.zip ") != std::string::npos;
                            }),
              1);
    const std::string errors = test_support::read_file(m_folder / "stderr.txt") +
                               test_support::read_file(m_folder / "second-err.txt");
    EXPECT_EQ(errors.find("Error"), std::string::npos) << errors;
    EXPECT_TRUE(allLauncherWindows().empty());
}

} // namespace
} // namespace gui_test
