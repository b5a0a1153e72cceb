// The demo software's window on a real X display: it appears with its version
// in the title, is painted, looks different per version, and closes by itself.

#include "tool_process.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::runProcess;
using test_support::TempDir;

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// The id of the window named exactly `title`, waiting up to about 10 s for it.
std::string findWindow(const std::string& title) {
    std::string id;
    test_support::eventually(
        [&] {
            const ProcessResult found =
                runProcess({"xdotool", "search", "--name", "^" + title + "$"});
            if (found.status == 0 && !found.output.empty())
                id = found.output.substr(0, found.output.find('\n'));
            return !id.empty();
        },
        10s);
    return id;
}

// ImageMagick prints a colour with its channels as "srgb(r,g,b)"; black prints as gray.
bool isPainted(const std::string& colour) {
    return colour.rfind("srgb(", 0) == 0;
}

struct Seen {
    std::string geometry; // "WIDTHxHEIGHT"
    std::string colour;   // the window's mean colour, as ImageMagick prints it
    std::string marker;
};

// Runs the published-style program of `version` and looks at its window.
Seen watchWindow(const TempDir& temp, const std::string& version) {
    const std::string folder = temp / ("vantorium-" + version);
    const std::string program = tools_test::installDemoSoftware(folder);
    test_support::write_file(folder + "/version.txt", version + "\n");
    ProcessOptions options;
    options.workingDirectory = folder;
    options.setEnv["VANTORIUM_WINDOW_SECONDS"] = "6";
    test_support::ChildProcess child({program}, options);

    Seen seen;
    const std::string id = findWindow("vantorium " + version);
    if (!id.empty()) {
        seen.geometry = runProcess({"xdotool", "getwindowgeometry", "--shell", id}).output;
        // The painted client area, scaled to one pixel: its mean colour. The
        // first frame may still be on its way when the window is mapped.
        const std::string shot = temp / ("window-" + version + ".png");
        for (int attempt = 0; attempt < 40 && !isPainted(seen.colour); ++attempt) {
            runProcess({"import", "-window", id, shot});
            seen.colour = runProcess({"convert", shot, "-scale", "1x1!", "-format",
                                      "%[pixel:p{0,0}]", "info:"})
                              .output;
        }
    }
    EXPECT_EQ(child.wait(), 0) << child.output();
    seen.marker = test_support::read_file(folder + "/vantorium-started.txt");
    return seen;
}

TEST(DemoSoftwareWindow, ShowsAPaintedWindowPerVersionAndClosesItself) {
    if (!hasDisplay()) {
        GTEST_SKIP() << "no DISPLAY";
    }
    TempDir temp("tools-window");
    const Seen older = watchWindow(temp, "0.2.4");
    const Seen newer = watchWindow(temp, "0.2.5");
    for (const Seen* seen : {&older, &newer}) {
        EXPECT_NE(seen->geometry.find("WIDTH=360\nHEIGHT=140\n"), std::string::npos)
            << seen->geometry;
        EXPECT_TRUE(isPainted(seen->colour)) << seen->colour;
        EXPECT_NE(seen->marker.find("\nwindow closed, ended at "), std::string::npos)
            << seen->marker;
    }
    EXPECT_NE(older.colour, newer.colour);
    EXPECT_EQ(older.marker.rfind("vantorium 0.2.4 started at ", 0), 0u) << older.marker;
    EXPECT_EQ(newer.marker.rfind("vantorium 0.2.5 started at ", 0), 0u) << newer.marker;
}

} // namespace
