// A small GLFW window filled with one colour, shown for a while. Main thread only.
#pragma once

#include <string>

namespace demo {

enum class WindowResult { Shown, ClosedByUser, NoDisplay };

// Opens a window titled `title`, cleared with a colour picked from `title`, for
// `seconds` (or until the user closes it). NoDisplay when GLFW cannot start or
// the window cannot be made.
WindowResult showWindow(const std::string& title, double seconds);

} // namespace demo
