#include "gui/window_visibility.h"

#include <GLFW/glfw3.h>

namespace {

enum class Request { None, Show, Hide };

Request s_request = Request::None;
bool s_popup_drawn = false;

} // namespace

void requestWindowShown() {
    s_request = Request::Show;
}

void requestWindowHidden() {
    s_request = Request::Hide;
}

void notePopupDrawn() {
    s_popup_drawn = true;
}

void applyWindowVisibility(GLFWwindow* window) {
    const bool visible = glfwGetWindowAttrib(window, GLFW_VISIBLE) != 0;
    // A show waits for the first frame that has the popup in it.
    if (s_request == Request::Show && !visible && s_popup_drawn)
        glfwShowWindow(window);
    else if (s_request == Request::Hide && visible)
        glfwHideWindow(window);
    if (s_request != Request::Show || s_popup_drawn)
        s_request = Request::None;
}

bool windowShowPending() {
    return s_request == Request::Show;
}

bool popupDrawnThisFrame() {
    return s_popup_drawn;
}

void beginVisibilityFrame() {
    s_popup_drawn = false;
}
