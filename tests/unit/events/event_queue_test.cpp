/*
 * Exercises the queue that carries records from posting threads to the actions which write them
 * into the global UI state. The tests post records together with their size, serve a frame with
 * dispatchNewFrame, and then look at the UI variables or at what the recorder has seen. Queue,
 * action table and UI state are global, so the fixture resets them around each test. Posting may
 * happen on several threads, while these tests serve frames from the main one.
 */
#include "event_test_support.h"

#include "events/ui_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class EventQueueTest : public testing::Test {
protected:
    void SetUp() override { resetEventState(); }
    void TearDown() override { resetEventState(); }

    static void postRecorded(const std::string& title, const std::string& text) {
        c2MessageEvent message = makeMessageEvent(0, title, text);
        // The index selects the action that receives a record; overwriting the 0 given above sends
        // this one to the recorder, which keeps title and text as a pair.
        message.event.index = recorderIndex();
        // The size is that of the complete message, not of the event at its head, so that title
        // and text travel along with it.
        postEvent(message.event, sizeof message);
    }

    static void postProgress(const std::string& title, const std::string& text, float fraction) {
        const c2ProgressEvent progress = makeProgressEvent(title, text, fraction);
        postEvent(progress.message.event, sizeof progress);
    }

    // Takes the queue's own mutex, because posting threads may change the queue at the same time.
    static std::size_t queued() {
        std::lock_guard<std::mutex> lock(s_evt_mutex);
        return s_evt_queue.size();
    }
};

TEST_F(EventQueueTest, RegistrationFillsAChunkAfterWhatIsThere) {
    const std::vector<c2IAction*> saved = s_act_list;
    const std::int32_t savedOffset = s_evt_chunk_offset;
    c2IAction other;
    // The table starts with two foreign entries, so the new chunk must begin at offset 2 and leave
    // them untouched. The chunk has four entries: three dialogs and an empty one.
    s_act_list = {&other, nullptr};
    registerActions();
    const std::vector<c2IAction*> expected{
        &other, nullptr, &s_progress_bar_dlg, &s_error_message_dlg, &s_software_selector_dlg,
        nullptr};
    EXPECT_EQ(s_act_list, expected);
    EXPECT_EQ(s_evt_chunk_offset, 2);
    // The table must be put back before the local action goes out of scope. The checks above use
    // EXPECT, which doesn't return on failure, so this is reached either way.
    s_act_list = saved;
    s_evt_chunk_offset = savedOffset;
}

TEST_F(EventQueueTest, ActionsApplyRecordsToTheUiState) {
    postProgress("progress title", "progress text", 0.5f);
    postEvent(makeMessageEvent(esEvtTypeErrorMessage, "error title", "error text").event,
              sizeof(c2MessageEvent));
    postEvent(makeEvent(esEvtTypeSoftwareSelector), sizeof(c2Event));
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "progress title");
    EXPECT_EQ(s_progress_text, "progress text");
    EXPECT_EQ(s_progress_fraction, 0.5f);
    EXPECT_EQ(s_error_title, "error title");
    EXPECT_EQ(s_error_text, "error text");
    EXPECT_TRUE(s_show_software_selector);
    EXPECT_EQ(queued(), 0u);
    // The action's pointer to the record is null again after the frame, so it doesn't point to a
    // record that has already been served.
    EXPECT_EQ(s_progress_bar_dlg.m_evt, nullptr);
    EXPECT_EQ(s_progress_bar_dlg.status, BrainTree::Status::Invalid) << "update, not tick";
}

TEST_F(EventQueueTest, ThePostersRecordMayBeReusedAtOnce) {
    c2ProgressEvent progress = makeProgressEvent("first", "one", 0.25f);
    postEvent(progress.message.event, sizeof progress);
    // The poster changes its own record after posting but before the frame is served. The old
    // title and 0.25 must still arrive, which requires the queue to hold a copy.
    copyEventText(progress.message.title, "changed");
    progress.fraction = 0.75f;
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "first");
    EXPECT_EQ(s_progress_fraction, 0.25f);
}

TEST_F(EventQueueTest, EmptyFrameChangesNothing) {
    s_progress_title = "kept";
    s_error_title = "kept too";
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "kept");
    EXPECT_EQ(s_error_title, "kept too");
    EXPECT_FALSE(s_show_software_selector);
}

TEST_F(EventQueueTest, ManyRecordsInOneFrameLeaveTheLastValues) {
    // The loop posts 101 pairs, from 0 to 100. The UI keeps only the last values, with a fraction
    // of 100 / 100.0f = 1, while the recorder must have seen all 101 numbers in order, so nothing
    // is skipped or merged.
    for (int i = 0; i <= 100; ++i) {
        postProgress("title " + std::to_string(i), "text " + std::to_string(i), i / 100.0f);
        postRecorded("r", std::to_string(i));
    }
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "title 100");
    EXPECT_EQ(s_progress_text, "text 100");
    EXPECT_EQ(s_progress_fraction, 1.0f);
    ASSERT_EQ(recorder().seen.size(), 101u);
    for (int i = 0; i <= 100; ++i) {
        EXPECT_EQ(recorder().seen[i].second, std::to_string(i));
    }
}

TEST_F(EventQueueTest, AFrameIsServedOnceEvenIfRecordsArriveInBetween) {
    const std::uint64_t frame = newFrameNumber();
    // Serving an empty queue still uses up the frame number. The record posted next therefore
    // stays queued when the same number is served again, and only a newer frame delivers it.
    dispatchEvents(frame);
    postProgress("a", "", 0.0f);
    dispatchEvents(frame);
    EXPECT_EQ(s_progress_title, "");
    EXPECT_EQ(queued(), 1u);
    dispatchEvents(frame - 1);
    EXPECT_EQ(queued(), 1u) << "an older frame is not served either";
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "a");
    EXPECT_EQ(queued(), 0u);
}

// Under the leak checker this also shows that the record is freed.
TEST_F(EventQueueTest, RecordForTheEmptyFourthEntryIsDroppedWithoutEffect) {
    // Offset 3 within the chunk is its empty entry. The check makes sure the test really hits a
    // null action and not one registered later.
    ASSERT_EQ(s_act_list[s_evt_chunk_offset + 3], nullptr);
    postEvent(makeEvent(3), sizeof(c2Event));
    dispatchNewFrame();
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(s_progress_title, "");
    EXPECT_EQ(s_error_title, "");
    EXPECT_FALSE(s_show_software_selector);
}

TEST_F(EventQueueTest, ErrorReportHidesTheProgressAndShowsTheError) {
    postProgress("更新启动器", "50%", 0.5f);
    dispatchNewFrame();
    ASSERT_EQ(s_progress_title, "更新启动器");
    // The empty record clears the title and text left by the frame before; without it they would
    // remain set next to the error. Both records are served in one frame.
    postProgress("", "", 0.0f);
    postEvent(makeMessageEvent(esEvtTypeErrorMessage, "启动失败", "x").event,
              sizeof(c2MessageEvent));
    dispatchNewFrame();
    EXPECT_EQ(s_progress_title, "");
    EXPECT_EQ(s_progress_text, "");
    EXPECT_EQ(s_error_title, "启动失败");
}

TEST_F(EventQueueTest, PostsFromManyThreadsArriveWholeAndInOrderPerThread) {
    constexpr int kThreads = 8;
    constexpr int kPosts = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPosts; ++i) {
                postRecorded(std::to_string(t), std::to_string(i));
            }
        });
    }
    // The GUI thread keeps serving frames while the posters run.
    for (int frame = 0; frame < 50; ++frame) {
        dispatchNewFrame();
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Records posted after the last of the 50 frames are still queued. With all threads joined,
    // one more frame collects the rest and nothing new can arrive.
    dispatchNewFrame();

    // Holds the next number expected from each thread. Records of different threads may interleave
    // freely, but within one thread a gap, a duplicate or a swap fails at once. At the end each
    // counter must stand at 3000, which also rules out missing records at the tail.
    std::vector<int> next(kThreads, 0);
    for (const auto& [thread, seq] : recorder().seen) {
        const int t = std::stoi(thread);
        ASSERT_EQ(std::stoi(seq), next[t]) << "thread " << t;
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kPosts));
}

using EventQueueDeathTest = EventQueueTest;

TEST_F(EventQueueDeathTest, IndexBeyondTheTableAbortsInEveryBuild) {
    // In this style the child process runs the test binary anew instead of continuing from a plain
    // fork, which matters in a program where other tests start threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The size of the table is the first index past its end, and -1 lies before its start, so both
    // sides are covered.
    for (const std::int32_t index : {static_cast<std::int32_t>(s_act_list.size()), -1}) {
        // The statement runs in a child process, so the abort and the posted record don't affect
        // the parent, and the loop can go on to the second index.
        EXPECT_DEATH(
            {
                c2Event evt{index};
                postEvent(evt, sizeof evt);
                dispatchNewFrame();
            },
            "Assertion failed: ")
            << index;
    }
}

} // namespace
