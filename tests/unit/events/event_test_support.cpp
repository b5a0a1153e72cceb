/*
 * Keeps process-wide test state: one recorder, registered behind the launcher's actions, and one
 * frame counter. A reset serves what is queued, then blanks the UI globals and the recorder.
 */
#include "event_test_support.h"

#include "events/ui_state.h"

#include <cstdlib>
#include <cstring>

BrainTree::Status RecordingAction::update() {
    const auto* message = reinterpret_cast<const c2MessageEvent*>(m_evt);
    seen.emplace_back(message->title, message->text);
    return BrainTree::Status::Success;
}

RecordingAction& recorder() {
    static RecordingAction action;
    return action;
}

void ensureRegistered() {
    static const bool done = [] {
        registerActions();
        s_act_list.push_back(&recorder());
        return true;
    }();
    (void)done;
}

std::int32_t recorderIndex() {
    // First index after the launcher's chunk, which holds because the recorder is pushed right
    // after registerActions().
    return s_evt_chunk_offset + esEvtTypeChunkSize;
}

std::uint64_t newFrameNumber() {
    static std::uint64_t frame = 1000;
    return ++frame;
}

void dispatchNewFrame() {
    dispatchEvents(newFrameNumber());
}

void resetEventState() {
    ensureRegistered();
    // Dispatch before clearing: served records write these same globals and would leave their
    // texts behind.
    dispatchNewFrame();
    s_progress_title.clear();
    s_progress_text.clear();
    s_progress_fraction = 0.0f;
    s_error_title.clear();
    s_error_text.clear();
    s_show_software_selector = false;
    recorder().seen.clear();
}

std::vector<c2ProgressEvent> queuedRecords() {
    std::vector<c2ProgressEvent> records;
    std::lock_guard<std::mutex> lock(s_evt_mutex);
    for (const c2Event* evt : s_evt_queue) {
        c2ProgressEvent copy{};
        // Message records are shorter, so copying the progress size would read past them; their
        // fraction stays 0.
        const std::size_t size = evt->getTypeAddChunkOffset() == s_evt_chunk_offset
                                     ? sizeof(c2ProgressEvent)
                                     : sizeof(c2MessageEvent);
        std::memcpy(&copy, evt, size);
        records.push_back(copy);
    }
    return records;
}
