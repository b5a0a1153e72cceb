// onQuit asks the real window to close. Needs the X display.
#include "events/launcher_imgui.h"
#include "events/ui_state.h"

#include <GLFW/glfw3.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(LauncherImGuiWindow, QuitSetsTheWindowsCloseFlag) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    // Hidden, so the test does not flash a window on the desktop.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 32, "quit test", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    s_glfw_window = window;

    LauncherImGui launcher(LauncherSettings{"https://127.0.0.1:1/m.xml", "launcher0.2", "0.2.2"});
    // Shows that the flag starts unset, so the change below is the work of onQuit().
    EXPECT_EQ(glfwWindowShouldClose(window), GLFW_FALSE);
    launcher.onQuit();
    EXPECT_EQ(glfwWindowShouldClose(window), GLFW_TRUE);

    // Cleared before the window is destroyed, so the global does not keep a dangling pointer for
    // later tests.
    s_glfw_window = nullptr;
    glfwDestroyWindow(window);
    glfwTerminate();
}

} // namespace
