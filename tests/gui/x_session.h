// Test helpers for real windows on the X display named by DISPLAY: finding a
// process's window, clicking and dragging with xdotool, screenshots through
// ImageMagick's import, and the window manager's close request. Failures
// throw std::runtime_error.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace gui_test {

struct Rgb {
    int r;
    int g;
    int b;
};

// An RGB picture, rows top to bottom.
class Screenshot {
public:
    Screenshot(int width, int height, std::vector<std::uint8_t> pixels);
    int width() const { return m_width; }
    int height() const { return m_height; }
    Rgb at(int x, int y) const;
    // Pixels in [x0, x1) x [y0, y1) within `tolerance` of `colour` per channel.
    int count(int x0, int y0, int x1, int y1, Rgb colour, int tolerance) const;

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_pixels;
};

struct Geometry {
    int x;
    int y;
    int width;
    int height;
};

// Output of a shell command; throws unless it exits with 0.
std::string run(const std::string& command);

// The visible window titled "launcher" of process `pid`, or 0 when there is none.
unsigned long findLauncherWindow(pid_t pid);
// The visible window titled "launcher" of any process, or 0 when there is none.
unsigned long findVisibleLauncherWindow();
// Every window titled "launcher" on the display, mapped or not.
std::vector<unsigned long> allLauncherWindows();

Geometry windowGeometry(unsigned long window);
// The same while the window exists; nothing once it is gone (a launcher that ended).
std::optional<Geometry> openWindowGeometry(unsigned long window);
// The window's geometry once it stands at (x, y), or its last geometry after 10 s.
Geometry waitForPosition(unsigned long window, int x, int y);
// The window's area of the screen.
Screenshot capture(const Geometry& area);

// Writes `shot` as a binary PPM file.
void savePpm(const Screenshot& shot, const std::string& path);

// What a test waits to see in a window, and its name for the failure message.
struct Sight {
    std::string what;
    std::function<bool(const Screenshot&)> seen;
};

// The first screenshot of `window` in which `sight` is seen. Past `limit` it
// keeps the last screenshot in the running test's output folder and throws,
// naming the sight and that file.
Screenshot waitToSee(unsigned long window, const Sight& sight,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

// The running test's folder for what a failure leaves to read:
// <build>/test-output/<suite>.<test>/, made on first use.
std::string failureOutputFolder();

void click(int screenX, int screenY);
// Press at `from`, move in steps to `to`, release there.
void drag(int fromX, int fromY, int toX, int toY);
// The same in one burst: press, move and release reach the program together.
void quickDrag(int fromX, int fromY, int toX, int toY);

// WM_DELETE_WINDOW, as a window manager sends it when the user closes a window.
void requestClose(unsigned long window);

} // namespace gui_test
