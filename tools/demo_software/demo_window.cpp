/*
 * Shows a one-colour GLFW window until its time is up or the user closes it, and reports which
 * happened. The colour is worked out once from the title; the loop then checks for closing,
 * redraws and waits for events. Two scope guards undo the GLFW setup on every return.
 */
#include "demo_window.h"

#include <GLFW/glfw3.h>

#include <functional>

namespace demo {
namespace {

struct GlfwSession {
    bool ok = glfwInit() == GLFW_TRUE;
    ~GlfwSession() {
        if (ok) {
            glfwTerminate();
        }
    }
};

struct WindowHandle {
    GLFWwindow* window;
    ~WindowHandle() {
        if (window) {
            glfwDestroyWindow(window);
        }
    }
};

// A stable, fairly bright colour per title, so two versions look different.
void pickColour(const std::string& title, float rgb[3]) {
    std::size_t hash = std::hash<std::string>{}(title);
    for (int i = 0; i < 3; ++i) {
        // Takes one hash byte per channel: 0 gives 0.25 and 255 gives 0.85, so no channel is ever
        // black or full.
        rgb[i] = 0.25f + 0.6f * static_cast<float>((hash >> (8 * i)) & 0xFF) / 255.0f;
    }
}

} // namespace

WindowResult showWindow(const std::string& title, double seconds) {
    glfwSetErrorCallback(nullptr); // a missing display is an expected case here
    GlfwSession session;
    if (!session.ok) {
        return WindowResult::NoDisplay;
    }
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    // Declared after the session so that it is destroyed first: glfwDestroyWindow must run before
    // glfwTerminate.
    WindowHandle handle{glfwCreateWindow(360, 140, title.c_str(), nullptr, nullptr)};
    if (!handle.window) {
        return WindowResult::NoDisplay;
    }
    glfwMakeContextCurrent(handle.window);
    glfwSwapInterval(1);
    float rgb[3];
    pickColour(title, rgb);
    const double end = glfwGetTime() + seconds;
    while (glfwGetTime() < end) {
        if (glfwWindowShouldClose(handle.window)) {
            return WindowResult::ClosedByUser;
        }
        glClearColor(rgb[0], rgb[1], rgb[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(handle.window);
        // Handles the events that set the close flag, and wakes within 0.05 s without input so the
        // deadline is rechecked.
        glfwWaitEventsTimeout(0.05);
    }
    return WindowResult::Shown;
}

} // namespace demo
