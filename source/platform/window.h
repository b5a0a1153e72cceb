// The borderless launcher window, per operating system. GUI thread only.
// Windows keeps GLFW's framed window and removes the frame in its own window
// procedure; POSIX creates it undecorated and drags it from the frame loop.
#pragma once

struct GLFWwindow;

// Answers of a hit test; the values are those of the Win32 HT codes.
enum WindowHit : int {
    kHitNowhere = 0,
    kHitClient = 1,
    kHitCaption = 2,
    kHitLeft = 10,
    kHitRight = 11,
    kHitTop = 12,
    kHitTopLeft = 13,
    kHitTopRight = 14,
    kHitBottom = 15,
    kHitBottomLeft = 16,
    kHitBottomRight = 17,
};

// Window rectangle in screen pixels; right and bottom are exclusive.
struct WindowRect {
    int left;
    int top;
    int right;
    int bottom;
};

// Width of the resize strips along the window edges.
struct BorderSize {
    int x;
    int y;
};

// System frame metrics that size the window before its frame is removed.
// All zero where the window is created without a frame.
struct FrameMetrics {
    int paddedBorder; // SM_CXPADDEDBORDER
    int frameX;       // SM_CXFRAME
    int frameY;       // SM_CYFRAME
    int caption;      // SM_CYCAPTION
};

// Classifies a point in screen pixels against the window rectangle and the
// resize strips; supplied by the GUI, which owns the per-frame regions.
using HitTestFunction = int (*)(int x, int y, const WindowRect& window, BorderSize border);

[[nodiscard]] FrameMetrics frameMetrics();

// Window hints that must precede glfwCreateWindow.
void applyBorderlessWindowHints();

// Removes the frame of a freshly created window and routes its hit tests
// through `hitTest`. Must run before the ImGui back-end installs its callbacks.
void prepareBorderlessWindow(GLFWwindow* window, HitTestFunction hitTest);

// Once per frame after event polling: moves a window that is being dragged.
void updateWindowDrag(GLFWwindow* window);
