// The GUI thread's frame loop: wait until something can have changed, poll,
// rebuild the hit regions, draw the main window with its popups, dispatch the
// workers' events, render and swap.
#include "events/event_queue.h"
#include "gui/font_atlas.h"
#include "gui/gui.h"
#include "gui/input_watch.h"
#include "gui/layout/frame_signature.h"
#include "gui/layout/hit_test.h"
#include "gui/popups.h"
#include "gui/renderer.h"
#include "gui/window_visibility.h"
#include "platform/heap.h"
#include "platform/window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Where the swap does not wait for the display (no vsync, e.g. Xvfb), the
// loop sleeps out the rest of this period instead of spinning.
constexpr std::chrono::microseconds kFramePeriod(16667);
// Frames that only show posted records (a moving bar) come at most this
// often: each drawn frame costs milliseconds of software GL. Input and
// exposes are served at once.
constexpr std::chrono::milliseconds kRecordPeriod(250);
// Frames after input: records are dispatched after the popups are drawn, and
// ImGui sees a click's press and release in two frames.
constexpr int kFramesPerWake = 2;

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

// True while the loop waits with no record queued: the next post wakes it.
std::atomic<bool> s_wake_armed{false};

// Any thread, from postEvent and postQuit: one empty event per wait at most,
// however many records come meanwhile; the quit always wakes.
void wakeFrameLoop() {
    if (quitPosted() || s_wake_armed.exchange(false))
        glfwPostEmptyEvent();
}

struct LoopState {
    int urgentFrames = kFramesPerWake; // at start-up, records are waiting
    bool recordsUndrawn = false;       // the last frame dispatched records
    bool settling = false;             // the last frame differed from the one before
    bool heapToRelease = true;         // GL or the atlas freed memory since the last release
    std::uint64_t frame = 0;
    std::uint64_t inputSeen = 0;
    std::uint64_t builtSignature = 0;
    Clock::time_point lastFrame{};
    Clock::time_point lastPacedFrame{}; // the last frame not run for input or a wake
};

// Returns once a frame is due: at once (paced) after input or a wake, at the
// next record period while records wait or the picture settles, else when
// GLFW sees an event or a record is posted.
void waitForFrame(LoopState& s) {
    const Clock::time_point now = Clock::now();
    if (s.urgentFrames > 0) {
        const Clock::time_point next = s.lastFrame + kFramePeriod;
        if (now < next)
            std::this_thread::sleep_for(next - now);
        glfwPollEvents();
    } else if (s.recordsUndrawn || s.settling || eventsQueued()) {
        const Clock::time_point due =
            std::max(s.lastFrame + kFramePeriod, s.lastPacedFrame + kRecordPeriod);
        if (now < due)
            glfwWaitEventsTimeout(std::chrono::duration<double>(due - now).count());
        else
            glfwPollEvents();
    } else {
        s_wake_armed.store(true);
        if (!eventsQueued() && !quitPosted())
            glfwWaitEvents();
        s_wake_armed.store(false);
        s.urgentFrames = kFramesPerWake; // the first dispatches, the second draws
    }
    if (windowInputCount() != s.inputSeen) {
        s.inputSeen = windowInputCount();
        s.urgentFrames = std::max(s.urgentFrames, kFramesPerWake);
    }
}

// Draws and swaps only when the frame differs from the one on screen: where
// the swap does not wait for the display and the GL is software-rendered,
// redrawing an unchanged popup costs milliseconds a frame. Returns the frame's
// signature, 0 while the window is hidden.
std::uint64_t renderFrame(GLFWwindow* window) {
    ImGui::Render();
    // A hidden window is not drawn: some drivers block a swap of an unmapped
    // window until it is mapped again.
    // Nor is a frame without a popup in it (one that has just opened is held
    // back by ImGui for a frame): the window keeps the last frame meanwhile.
    if (!glfwGetWindowAttrib(window, GLFW_VISIBLE) || !popupDrawnThisFrame()) {
        s_needs_redraw = true;
        return 0;
    }
    const std::uint64_t signature = drawDataSignature(*ImGui::GetDrawData());
    if (!s_needs_redraw && signature == s_presented_signature)
        return signature;
    rendererDrawData(ImGui::GetDrawData());
    glfwMakeContextCurrent(window);
    glfwSwapBuffers(window);
    s_presented_signature = signature;
    s_needs_redraw = false;
    return signature;
}

void runFrame(LoopState& s) {
    s.lastFrame = Clock::now();
    updateWindowDrag(s_glfw_window);
    notePopupGlyphs();
    if (refreshFontAtlas())
        s.heapToRelease = true;

    rendererNewFrame(); // the first compiles the shaders and uploads the atlas
    releaseUploadedFontPixels();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    beginVisibilityFrame();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    seedHitRegions(display);
    drawMainWindow(display);
    applyWindowVisibility(s_glfw_window);
    const bool showsRecords = s.recordsUndrawn;
    s.recordsUndrawn = dispatchEvents(++s.frame) > 0;
    const std::uint64_t signature = renderFrame(s_glfw_window);
    // The first frame drawn with new glyphs or shaders leaves the driver's
    // compile and the build's scratch memory freed in the heap (about 0.6 MiB).
    if (signature != 0 && s.heapToRelease) {
        releaseFreeHeap();
        s.heapToRelease = false;
    }

    if (s.urgentFrames == 0)
        s.lastPacedFrame = s.lastFrame;
    if (s.urgentFrames > 0) {
        --s.urgentFrames;
        // Still settling after input (hover, press): one frame more.
        if (!showsRecords && signature != s.builtSignature)
            s.urgentFrames = std::max(s.urgentFrames, 1);
    }
    // A popup that opens or closes may take a frame more to look as it will.
    s.settling = signature != s.builtSignature;
    s.builtSignature = signature;
    // A popup held back in this frame is drawn in the next, which comes at once.
    if (windowShowPending())
        s.urgentFrames = std::max(s.urgentFrames, 1);
}

void shutdownGui() {
    setEventWake(nullptr);
    shutdownRenderer();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(s_glfw_window);
    s_glfw_window = nullptr;
}

} // namespace

void runGui() {
    glfwSetWindowRefreshCallback(s_glfw_window, onWindowRefresh);
    watchWindowInput(s_glfw_window);
    setEventWake(wakeFrameLoop);
    LoopState state;
    while (!glfwWindowShouldClose(s_glfw_window) && !quitPosted()) {
        waitForFrame(state);
        if (glfwWindowShouldClose(s_glfw_window) || quitPosted())
            break;
        runFrame(state);
    }
    shutdownGui();
}
