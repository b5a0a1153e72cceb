// The demo software "vantorium": says on the console and in a marker file in
// its working directory that it was started, and which version it is, then
// shows a small window for a few seconds when a display exists.
// VANTORIUM_WINDOW_SECONDS sets how long (default 4; 0 shows no window).

#include "demo_window.h"
#include "start_marker.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

double windowSeconds() {
    const char* text = std::getenv("VANTORIUM_WINDOW_SECONDS");
    if (!text || !*text) {
        return 4.0;
    }
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    return (*end == '\0' && seconds >= 0.0 && seconds <= 600.0) ? seconds : 4.0;
}

const char* describe(demo::WindowResult result) {
    switch (result) {
    case demo::WindowResult::Shown:
        return "window closed";
    case demo::WindowResult::ClosedByUser:
        return "window closed by the user";
    case demo::WindowResult::NoDisplay:
        break;
    }
    return "no display, no window";
}

} // namespace

int main(int argc, char** argv) {
    const std::string version = demo::readVersion(argc > 0 ? argv[0] : nullptr);
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    const std::string started = "vantorium " + version + " started at " + demo::utcTimestamp();
    std::printf("%s in %s\n", started.c_str(), cwd.c_str());
    std::fflush(stdout);
    if (!demo::writeMarkerLine(started, false)) {
        std::fprintf(stderr, "vantorium: cannot write %s\n", demo::kMarkerFile);
        return 1;
    }

    const double seconds = windowSeconds();
    const char* how = seconds > 0.0 ? describe(demo::showWindow("vantorium " + version, seconds))
                                    : "no window wanted";
    const std::string ended = std::string(how) + ", ended at " + demo::utcTimestamp();
    std::printf("vantorium %s: %s\n", version.c_str(), ended.c_str());
    return demo::writeMarkerLine(ended, true) ? 0 : 1;
}
