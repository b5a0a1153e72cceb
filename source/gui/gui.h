// The launcher window: start-up and the frame loop. Main thread only, which
// becomes the GUI thread.
#pragma once

struct GLFWwindow;

extern GLFWwindow* s_glfw_window; // null until the window exists; GUI thread only

// Opens the hidden borderless window with its GL context, GLEW, ImGui, font
// and style. On failure prints one line with GLFW's error text and returns
// false; nothing is torn down.
[[nodiscard]] bool initGui();

// Runs frames until the window is asked to close or the quit is posted
// (events/event_queue.h), then shuts ImGui down and destroys the window; GLFW
// itself stays initialised, since workers may still wake it. Requires a
// successful initGui(). Builds a frame only when something can have changed:
// input, an expose, or posted records, whose frames come at most a few times a
// second; a frame that would show what is already on screen is not drawn.
void runGui();

// The rest of the main thread once the workflow has started: waits for its
// first record or its quit. A quit first ends the process with 0 without any
// window (nothing was ever to be shown); otherwise initGui and runGui, then
// the end with 0, or with -1 when the window cannot be opened.
[[noreturn]] void runGuiWhenNeeded();

// Ends the process at once with `status`, after flushing stdout and stderr:
// no static destructors run, since detached workers may still be at work.
[[noreturn]] void endProcess(int status);
