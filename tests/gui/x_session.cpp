/*
 * Finds windows on the X display, reads their place and pixels, and sends them mouse input and
 * close requests. Most of the work is done by xdotool and ImageMagick's import, run through the
 * shell with their output parsed here; only the close request talks to Xlib directly. Commands go
 * through a strict runner that throws on failure or a lenient one where finding nothing is a
 * normal answer. Coordinates for input are screen coordinates, so a test reads a window's geometry
 * first and adds its offsets; screenshot coordinates start at the captured area's top left corner.
 */
#include "x_session.h"

#include "support/eventually.h"
#include "support/test_settings.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace gui_test {

namespace {

// Drops the command's exit status, which suits the lenient runner; the strict one takes the pipe
// back and closes it itself to see the status.
struct PipeClose {
    void operator()(std::FILE* f) const { pclose(f); }
};

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Reads decimal ids separated by white space and stops at the first token that is not a number;
// empty text gives an empty list.
std::vector<unsigned long> windowIds(const std::string& text) {
    std::vector<unsigned long> ids;
    std::istringstream in(text);
    unsigned long id = 0;
    while (in >> id)
        ids.push_back(id);
    return ids;
}

// Output of a command whose failure only means "nothing found".
std::string runLenient(const std::string& command) {
    std::unique_ptr<std::FILE, PipeClose> pipe(popen((command + " 2>/dev/null").c_str(), "r"));
    if (!pipe)
        throw std::runtime_error("popen failed: " + command);
    std::string out;
    std::array<char, 4096> buffer;
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        out.append(buffer.data(), n);
    return out;
}

} // namespace

Screenshot::Screenshot(int width, int height, std::vector<std::uint8_t> pixels)
    : m_width(width), m_height(height), m_pixels(std::move(pixels)) {}

// Pixels lie row by row, three bytes each: in a shot 506 wide, (2, 1) starts at byte (1 * 506 + 2)
// * 3 = 1524. A point outside throws instead of reading a neighbouring row.
Rgb Screenshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        throw std::runtime_error("pixel outside the screenshot");
    const std::size_t i = (static_cast<std::size_t>(y) * m_width + x) * 3;
    return Rgb{m_pixels[i], m_pixels[i + 1], m_pixels[i + 2]};
}

// The rectangle is half open: x1 and y1 are not counted, and an empty one gives 0. The tolerance
// applies to each channel separately, and a rectangle reaching outside the shot throws.
int Screenshot::count(int x0, int y0, int x1, int y1, Rgb colour, int tolerance) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb p = at(x, y);
            if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
                std::abs(p.b - colour.b) <= tolerance)
                ++n;
        }
    }
    return n;
}

std::string run(const std::string& command) {
    std::unique_ptr<std::FILE, PipeClose> pipe(popen(command.c_str(), "r"));
    if (!pipe)
        throw std::runtime_error("popen failed: " + command);
    std::string out;
    std::array<char, 65536> buffer;
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        out.append(buffer.data(), n);
    // Released first, so that the deleter does not close the pipe a second time. A command ended
    // by a signal counts as failed, like one with a nonzero exit code.
    const int status = pclose(pipe.release());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + command);
    return out;
}

// Gives 0, which is no valid X window id, while no such window is visible, so callers can poll it.
// The name pattern is anchored: a longer title containing the word does not match.
unsigned long findLauncherWindow(pid_t pid) {
    const std::vector<unsigned long> ids = windowIds(runLenient(
        "xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^launcher$'"));
    return ids.empty() ? 0 : ids.front();
}

unsigned long findVisibleLauncherWindow() {
    const std::vector<unsigned long> ids =
        windowIds(runLenient("xdotool search --onlyvisible --name '^launcher$'"));
    return ids.empty() ? 0 : ids.front();
}

// Without --onlyvisible, windows that exist but are not mapped are found too.
std::vector<unsigned long> allLauncherWindows() {
    return windowIds(runLenient("xdotool search --name '^launcher$'"));
}

namespace {

// xdotool's "getwindowgeometry --shell" output; nothing when it names no size.
std::optional<Geometry> parseGeometry(const std::string& out) {
    Geometry g{0, 0, 0, 0};
    bool sized = false;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        // Converted before the key is looked at, so every line with "=" must carry a number that
        // fits an int, even one whose key is then ignored.
        const int value = std::stoi(line.substr(eq + 1));
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH") {
            g.width = value;
            sized = true;
        } else if (key == "HEIGHT")
            g.height = value;
    }
    if (!sized)
        return std::nullopt;
    return g;
}

} // namespace

Geometry windowGeometry(unsigned long window) {
    const std::string command = "xdotool getwindowgeometry --shell " + std::to_string(window);
    const std::optional<Geometry> g = parseGeometry(run(command));
    if (!g)
        throw std::runtime_error("no geometry from: " + command);
    return *g;
}

// For a window that may be gone already: xdotool's failure leaves no size in the output and gives
// nullopt, where windowGeometry throws.
std::optional<Geometry> openWindowGeometry(unsigned long window) {
    return parseGeometry(runLenient("xdotool getwindowgeometry --shell " + std::to_string(window)));
}

// Returns the last geometry read even when the time runs out, so the caller must compare it and
// can then report where the window really stands.
Geometry waitForPosition(unsigned long window, int x, int y) {
    Geometry last = windowGeometry(window);
    test_support::eventually(
        [&] {
            last = windowGeometry(window);
            return last.x == x && last.y == y;
        },
        std::chrono::seconds(10));
    return last;
}

// Crops the root window, so the shot holds what the screen shows there, including anything lying
// over the window. The size is taken from the image's own header, not from the requested area.
Screenshot capture(const Geometry& area) {
    const std::string ppm = run("import -window root -crop " + std::to_string(area.width) + "x" +
                                std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                                std::to_string(area.y) + " +repage -depth 8 ppm:-");
    std::istringstream in(ppm);
    std::string magic;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Exactly one byte may go: a first sample can itself have the value of a white space
    // character, so skipping white space would shift all the pixels.
    in.get(); // the single white space before the samples
    if (magic != "P6" || maxValue != 255 || width <= 0 || height <= 0)
        throw std::runtime_error("unexpected screenshot format");
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (in.gcount() != static_cast<std::streamsize>(pixels.size()))
        throw std::runtime_error("short screenshot");
    return Screenshot(width, height, std::move(pixels));
}

void savePpm(const Screenshot& shot, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << shot.width() << " " << shot.height() << "\n255\n";
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const Rgb p = shot.at(x, y);
            const char rgb[3] = {static_cast<char>(p.r), static_cast<char>(p.g),
                                 static_cast<char>(p.b)};
            out.write(rgb, 3);
        }
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The "/" in parameterized test names becomes "_" to keep one folder per test:
// StartedAs/WineConsoleTest gives StartedAs_WineConsoleTest. Outside a running test the name is
// "none".
std::string failureOutputFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
    for (char& c : name)
        c = c == '/' ? '_' : c;
    const std::filesystem::path folder =
        std::filesystem::path(test_support::binaryDir()) / "test-output" / name;
    std::filesystem::create_directories(folder);
    return folder.string();
}

Screenshot waitToSee(unsigned long window, const Sight& sight, std::chrono::milliseconds limit) {
    std::optional<Screenshot> last;
    const bool seen = test_support::eventually(
        [&] {
            // The geometry is read anew for each shot, so a window that moves meanwhile is still
            // framed correctly; one that disappears ends the wait with windowGeometry's exception.
            last = capture(windowGeometry(window));
            return sight.seen(*last);
        },
        limit);
    if (seen)
        return *last;
    std::string kept = "none taken";
    if (last) {
        kept = failureOutputFolder() + "/last-screenshot.ppm";
        savePpm(*last, kept);
    }
    throw std::runtime_error(sight.what + " not seen within " + std::to_string(limit.count()) +
                             " ms; last screenshot: " + kept);
}

void click(int screenX, int screenY) {
    run("xdotool mousemove " + std::to_string(screenX) + " " + std::to_string(screenY) +
        " sleep 0.2 click 1");
}

// Moves in six steps with pauses, all in one xdotool command, so that the window sees a press,
// several motions and a release.
void drag(int fromX, int fromY, int toX, int toY) {
    std::ostringstream cmd;
    cmd << "xdotool mousemove " << fromX << " " << fromY << " sleep 0.2 mousedown 1 sleep 0.2";
    const int steps = 6;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the rounding small and makes the last step land
        // exactly: a distance of 70 gives offsets 11, 23, 35, 46, 58 and 70.
        cmd << " mousemove " << fromX + (toX - fromX) * i / steps << " "
            << fromY + (toY - fromY) * i / steps << " sleep 0.1";
    }
    cmd << " sleep 0.2 mouseup 1";
    run(cmd.str());
}

// One jump with no pauses, so press, motion and release can reach the program close together.
void quickDrag(int fromX, int fromY, int toX, int toY) {
    std::ostringstream cmd;
    cmd << "xdotool mousemove " << fromX << " " << fromY << " mousedown 1 mousemove " << toX << " "
        << toY << " mouseup 1";
    run(cmd.str());
}

// Sends the message a window manager sends when the user closes a window. It only asks: the
// program decides what to do, and the call does not wait for it.
void requestClose(unsigned long window) {
    std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    if (!display)
        throw std::runtime_error("cannot open the X display");
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    if (!XSendEvent(display.get(), window, False, NoEventMask, &event))
        throw std::runtime_error("XSendEvent failed");
    XFlush(display.get());
}

} // namespace gui_test
