// dispatchEvents serves each frame of the GUI library's frame counter once.
#include "events/event_queue.h"
#include "events/ui_state.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace {

class ImGuiFrames : public testing::Test {
protected:
    void SetUp() override {
        registerActions();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(506.0f, 206.0f);
        // No renderer backend is set up to build the font atlas, and NewFrame() needs it along
        // with a display size.
        io.Fonts->Build();
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // NewFrame() advances the counter that dispatchEvents() goes by; EndFrame() closes the frame
    // so the next may begin.
    static void frame() {
        ImGui::NewFrame();
        ImGui::EndFrame();
    }

    static void post(const std::string& title) {
        const c2ProgressEvent progress = makeProgressEvent(title, "", 0.0f);
        postEvent(progress.message.event, sizeof progress);
    }
};

TEST_F(ImGuiFrames, EachFrameIsServedOnce) {
    post("before any frame");
    // The counter is still 0, so the record stays queued rather than being lost.
    dispatchEvents();
    EXPECT_EQ(s_progress_title, "") << "frame 0 has not begun";

    frame();
    dispatchEvents();
    EXPECT_EQ(s_progress_title, "before any frame");

    // This frame has been served already, so the record waits for the next one.
    post("same frame");
    dispatchEvents();
    EXPECT_EQ(s_progress_title, "before any frame");

    frame();
    dispatchEvents();
    EXPECT_EQ(s_progress_title, "same frame");
}

} // namespace
