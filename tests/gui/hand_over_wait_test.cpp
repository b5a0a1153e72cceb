// The hand-over copy waiting for an old launcher that is still held (here: still
// running, which Linux refuses writers for as Windows does a scanner's open file).
#include "popup_checks.h"
#include "window_fixture.h"

#include "install/hand_over_ticket.h"

#include "support/files.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace gui_test {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
namespace fs = std::filesystem;

constexpr int kFiveGlyphTitle = 130; // "更新启动器"

TEST_F(LauncherWindowTest, AHeldOldLauncherShowsTheUpdatePopupThenItsErrorAndStays) {
    install();
    const fs::path folder = m_folder.path();
    fs::create_directories(folder / "unziper");
    fs::rename(folder / "launcher", folder / "unziper" / "launcher");
    // The old launcher: a program that runs until the test ends.
    fs::copy_file("/bin/sleep", folder / "launcher");
    const std::string oldBytes = test_support::read_file(folder / "launcher");
    ChildProcess holder({(folder / "launcher").string(), "600"});
    fs::create_directories(folder / ".temp");
    const fs::path zip = folder / ".temp" / "launcher-0.2.9.zip";
    test_support::ZipBuilder()
        .unixFile("launcher", "#!/bin/sh\nexit 0\n", 0755)
        .write(zip.string());

    // As the old launcher starts its copy: with a ticket for exactly these options.
    const std::map<std::string, std::string> options{
        {"notoccupied", (folder / "launcher").string()}, {"unzip", zip.string()}};
    const std::optional<std::string> ticket =
        install::issueTicket((folder / ".temp").string(), {folder.string(), options});
    ASSERT_TRUE(ticket);
    m_process =
        startInFolder((folder / "unziper" / "launcher").string(), (folder / "unziper").string(),
                      {"--notoccupied=" + options.at("notoccupied"),
                       "--unzip=" + options.at("unzip"), "--ticket=" + *ticket});
    // After two seconds: the launcher download's popup, its bar full.
    const unsigned long window = waitForWindow(popupTitled(kFiveGlyphTitle));
    ASSERT_NE(window, 0u) << m_process->output();
    const Screenshot progress = capture(windowGeometry(window));
    EXPECT_TRUE(near(progress.at(kBarRight - 2, 146), kBarFill));
    EXPECT_TRUE(near(progress.at(2, 2), headerPixel(2, 2))); // the launcher folder's images
    // Past a minute: the launcher stage's error; the old launcher stays.
    (void)waitToSee(window, errorPopup(), 90s);
    EXPECT_EQ(test_support::read_file(folder / "launcher"), oldBytes);
    EXPECT_TRUE(holder.running());
    const std::string out = test_support::read_file(folder / "unziper" / "stderr.txt");
    EXPECT_NE(out.find("given up: still in use after 60 s"), std::string::npos) << out;

    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171); // "确定"
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << m_process->output();
    EXPECT_EQ(*status, 0);
    holder.signal(SIGKILL);
}

} // namespace
} // namespace gui_test
