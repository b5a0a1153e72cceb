// The GUI thread's frame loop: poll, rebuild the hit regions, draw the main
// window with its popups, dispatch the workers' events, render and swap.
#include "events/event_queue.h"
#include "events/ui_state.h"
#include "gui/frame_signature.h"
#include "gui/gui.h"
#include "gui/hit_test.h"
#include "gui/popups.h"
#include "gui/window_visibility.h"
#include "platform/window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Where the swap does not wait for the display (no vsync, e.g. Xvfb), the
// loop sleeps out the rest of this period instead of spinning.
constexpr std::chrono::microseconds kFramePeriod(16667);

void seedHitRegions(const ImVec2& display) {
    s_hit_regions.clear();
    s_hit_regions.push_back(HitRegion{{0, 0, display.x, display.y}, true});
}

void drawMainWindow(const ImVec2& display) {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(display, ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(103 / 255.0f, 103 / 255.0f, 103 / 255.0f, 1));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##MainWindow", nullptr, flags)) {
        showProgressBarPopup();
        showErrorMessagePopup();
        showSoftwareSelectorPopup();
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
}

// Set when the window system lost the picture (expose) or the window was
// hidden; the next frame is then drawn even if it looks like the last one.
bool s_needs_redraw = true;
std::uint64_t s_presented_signature = 0;

void onWindowRefresh(GLFWwindow* /*window*/) {
    s_needs_redraw = true;
}

// Draws and swaps only when the frame differs from the one on screen: where
// the swap does not wait for the display and the GL is software-rendered,
// redrawing an unchanged popup 60 times a second costs a fifth of a core.
void renderFrame(GLFWwindow* window) {
    ImGui::Render();
    // A hidden window is not drawn: some drivers block a swap of an unmapped
    // window until it is mapped again.
    if (!glfwGetWindowAttrib(window, GLFW_VISIBLE)) {
        s_needs_redraw = true;
        return;
    }
    const std::uint64_t signature = drawDataSignature(*ImGui::GetDrawData());
    if (!s_needs_redraw && signature == s_presented_signature)
        return;
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwMakeContextCurrent(window);
    glfwSwapBuffers(window);
    s_presented_signature = signature;
    s_needs_redraw = false;
}

void shutdownGui() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(s_glfw_window);
    glfwTerminate();
}

} // namespace

void runGui() {
    glfwSetWindowRefreshCallback(s_glfw_window, onWindowRefresh);
    while (!glfwWindowShouldClose(s_glfw_window)) {
        const Clock::time_point start = Clock::now();
        glfwPollEvents();
        updateWindowDrag(s_glfw_window);

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        seedHitRegions(display);
        drawMainWindow(display);
        applyWindowVisibility(s_glfw_window);
        dispatchEvents();
        renderFrame(s_glfw_window);

        const Clock::duration spent = Clock::now() - start;
        if (spent < kFramePeriod)
            std::this_thread::sleep_for(kFramePeriod - spent);
    }
    shutdownGui();
}
