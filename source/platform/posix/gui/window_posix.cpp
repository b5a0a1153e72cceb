// Undecorated GLFW window dragged by hand: a left press that the hit test
// calls a caption starts the drag, the frame loop follows the cursor.
#include "platform/window.h"

#include <GLFW/glfw3.h>

namespace {

struct DragState {
    bool active = false;
    int startCursorX = 0; // cursor in screen pixels at the press
    int startCursorY = 0;
    int startWindowX = 0;
    int startWindowY = 0;
};

HitTestFunction s_hit_test = nullptr;
DragState s_drag;
// Cursor position of the latest motion event, in window pixels. Where the
// press was matters: by the time a press is handled, the pointer may already
// have moved on (press and motion delivered in one poll).
double s_event_cursor_x = 0;
double s_event_cursor_y = 0;
bool s_have_event_cursor = false;

void cursorOnScreen(GLFWwindow* window, int& x, int& y) {
    int wx = 0;
    int wy = 0;
    double cx = 0;
    double cy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwGetCursorPos(window, &cx, &cy);
    x = wx + static_cast<int>(cx);
    y = wy + static_cast<int>(cy);
}

WindowRect windowRect(GLFWwindow* window) {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    return {x, y, x + w, y + h};
}

// Moves the window so that the cursor keeps its place on it.
void followCursor(GLFWwindow* window) {
    int x = 0;
    int y = 0;
    cursorOnScreen(window, x, y);
    int wx = 0;
    int wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    const int nx = s_drag.startWindowX + (x - s_drag.startCursorX);
    const int ny = s_drag.startWindowY + (y - s_drag.startCursorY);
    if (nx != wx || ny != wy)
        glfwSetWindowPos(window, nx, ny);
}

void onCursorPos(GLFWwindow* /*window*/, double x, double y) {
    s_event_cursor_x = x;
    s_event_cursor_y = y;
    s_have_event_cursor = true;
}

// Where the cursor was at the latest event, in screen pixels. The window has
// not moved since then: drags move it only between a press and its release.
void pressOnScreen(GLFWwindow* window, int& x, int& y) {
    if (!s_have_event_cursor) {
        cursorOnScreen(window, x, y);
        return;
    }
    int wx = 0;
    int wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    x = wx + static_cast<int>(s_event_cursor_x);
    y = wy + static_cast<int>(s_event_cursor_y);
}

void onMouseButton(GLFWwindow* window, int button, int action, int /*mods*/) {
    if (button != GLFW_MOUSE_BUTTON_LEFT)
        return;
    if (action == GLFW_RELEASE) {
        // A press and release within one frame still moves the window.
        if (s_drag.active)
            followCursor(window);
        s_drag.active = false;
        return;
    }
    int x = 0;
    int y = 0;
    pressOnScreen(window, x, y);
    if (!s_hit_test || s_hit_test(x, y, windowRect(window), BorderSize{0, 0}) != kHitCaption)
        return;
    s_drag.active = true;
    s_drag.startCursorX = x;
    s_drag.startCursorY = y;
    glfwGetWindowPos(window, &s_drag.startWindowX, &s_drag.startWindowY);
}

} // namespace

FrameMetrics frameMetrics() {
    return FrameMetrics{0, 0, 0, 0};
}

void applyBorderlessWindowHints() {
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
}

void prepareBorderlessWindow(GLFWwindow* window, HitTestFunction hitTest) {
    s_hit_test = hitTest;
    s_drag = DragState{};
    s_have_event_cursor = false;
    glfwSetCursorPosCallback(window, onCursorPos);
    glfwSetMouseButtonCallback(window, onMouseButton);
}

void updateWindowDrag(GLFWwindow* window) {
    if (!s_drag.active)
        return;
    followCursor(window);
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS)
        s_drag.active = false; // released while the window did not see it
}
