/*
 * Sits between GLFW and the handlers that were installed earlier: an event adds one to a shared
 * count and then goes on with its arguments unchanged. watchWindowInput puts the counting handlers
 * in place and keeps the ones they displace. A caller compares two readings of windowInputCount; a
 * difference means that something arrived in between, and the total is not reset.
 */
#include "gui/input_watch.h"

#include <GLFW/glfw3.h>

namespace {

std::uint64_t s_input_count = 0;

// The displaced handlers; null where none was installed, hence the test before each call.
GLFWkeyfun s_next_key = nullptr;
GLFWcharfun s_next_char = nullptr;
GLFWmousebuttonfun s_next_button = nullptr;
GLFWcursorposfun s_next_cursor = nullptr;
GLFWscrollfun s_next_scroll = nullptr;
GLFWwindowfocusfun s_next_focus = nullptr;
GLFWcursorenterfun s_next_enter = nullptr;
GLFWwindowrefreshfun s_next_refresh = nullptr;

void onKey(GLFWwindow* w, int key, int scancode, int action, int mods) {
    ++s_input_count;
    if (s_next_key)
        s_next_key(w, key, scancode, action, mods);
}

void onChar(GLFWwindow* w, unsigned int c) {
    ++s_input_count;
    if (s_next_char)
        s_next_char(w, c);
}

void onButton(GLFWwindow* w, int button, int action, int mods) {
    ++s_input_count;
    if (s_next_button)
        s_next_button(w, button, action, mods);
}

void onCursor(GLFWwindow* w, double x, double y) {
    ++s_input_count;
    if (s_next_cursor)
        s_next_cursor(w, x, y);
}

void onScroll(GLFWwindow* w, double x, double y) {
    ++s_input_count;
    if (s_next_scroll)
        s_next_scroll(w, x, y);
}

void onFocus(GLFWwindow* w, int focused) {
    ++s_input_count;
    if (s_next_focus)
        s_next_focus(w, focused);
}

void onEnter(GLFWwindow* w, int entered) {
    ++s_input_count;
    if (s_next_enter)
        s_next_enter(w, entered);
}

void onRefresh(GLFWwindow* w) {
    ++s_input_count;
    if (s_next_refresh)
        s_next_refresh(w);
}

} // namespace

// GLFW's setters return the previous callback, which is what gets chained. Call this once: a
// second call would store these handlers as their own successors, and the next event would recurse
// without end.
void watchWindowInput(GLFWwindow* window) {
    s_next_key = glfwSetKeyCallback(window, onKey);
    s_next_char = glfwSetCharCallback(window, onChar);
    s_next_button = glfwSetMouseButtonCallback(window, onButton);
    s_next_cursor = glfwSetCursorPosCallback(window, onCursor);
    s_next_scroll = glfwSetScrollCallback(window, onScroll);
    s_next_focus = glfwSetWindowFocusCallback(window, onFocus);
    s_next_enter = glfwSetCursorEnterCallback(window, onEnter);
    s_next_refresh = glfwSetWindowRefreshCallback(window, onRefresh);
}

std::uint64_t windowInputCount() {
    return s_input_count;
}
