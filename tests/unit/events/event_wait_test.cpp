// The wait for records and the quit, which the lazy window and the frame loop
// build on. The quit is final for a process, so its cases run in a child.
#include "event_test_support.h"

#include "events/launcher_imgui.h"
#include "events/ui_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<int> s_wakes{0};
std::atomic<bool> s_woke_on_worker{false};
std::thread::id s_waiting_thread;

void countWake() {
    ++s_wakes;
    if (std::this_thread::get_id() != s_waiting_thread)
        s_woke_on_worker = true;
}

class EventWaitTest : public testing::Test {
protected:
    void SetUp() override {
        resetEventState();
        s_wakes = 0;
        s_woke_on_worker = false;
        s_waiting_thread = std::this_thread::get_id();
        setEventWake(countWake);
    }
    void TearDown() override {
        setEventWake(nullptr);
        resetEventState();
    }

    static void postProgress() {
        const c2ProgressEvent progress = makeProgressEvent("title", "text", 0.5f);
        postEvent(progress.message.event, sizeof progress);
    }
};

TEST_F(EventWaitTest, ARecordFromAWorkerEndsTheWaitAndWakesOnTheWorker) {
    std::thread worker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the wait block first
        postProgress();
    });
    EXPECT_EQ(waitForEvents(), QueueWake::Event);
    worker.join();
    EXPECT_TRUE(eventsQueued());
    EXPECT_EQ(s_wakes, 1);
    EXPECT_TRUE(s_woke_on_worker);
    EXPECT_FALSE(quitPosted());
    dispatchNewFrame();
    EXPECT_FALSE(eventsQueued());
    EXPECT_EQ(s_progress_title, "title");
}

// Runs `body` in a child process (gtest's death-test machinery, which Windows has too) and
// expects it to exit with 0.
#define EXPECT_CHILD_SUCCEEDS(body) EXPECT_EXIT(std::exit((body)()), testing::ExitedWithCode(0), "")

TEST_F(EventWaitTest, QuitFromAWorkerWinsOverQueuedRecords) {
    EXPECT_CHILD_SUCCEEDS([] {
        postProgress();
        if (waitForEvents() != QueueWake::Event)
            return 1;
        std::thread([] { postQuit(); }).join();
        if (!quitPosted() || s_wakes != 2 || !s_woke_on_worker)
            return 2;
        if (waitForEvents() != QueueWake::Quit || !eventsQueued())
            return 3;
        return 0;
    });
}

TEST_F(EventWaitTest, TheLaunchersQuitPostsTheQuitAndNoRecord) {
    EXPECT_CHILD_SUCCEEDS([] {
        LauncherImGui launcher(
            LauncherSettings{"https://127.0.0.1:1/m.xml", "launcher0.2", "0.2.2"});
        launcher.onQuit();
        if (!quitPosted() || eventsQueued() || s_wakes != 1)
            return 1;
        return waitForEvents() == QueueWake::Quit ? 0 : 2;
    });
}

} // namespace
