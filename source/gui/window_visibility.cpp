/*
 * Keeps one pending show or hide request and calls GLFW only when the window's current state
 * differs from it.
 */
#include "gui/window_visibility.h"

#include <GLFW/glfw3.h>

namespace {

enum class Request { None, Show, Hide };

Request s_request = Request::None;

} // namespace

void requestWindowShown() {
    s_request = Request::Show;
}

void requestWindowHidden() {
    s_request = Request::Hide;
}

void applyWindowVisibility(GLFWwindow* window) {
    const bool visible = glfwGetWindowAttrib(window, GLFW_VISIBLE) != 0;
    if (s_request == Request::Show && !visible)
        glfwShowWindow(window);
    else if (s_request == Request::Hide && visible)
        glfwHideWindow(window);
    // Cleared even when the window already matched, so no request lives on.
    s_request = Request::None;
}
