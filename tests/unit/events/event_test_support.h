// Helpers for tests of the event queue: one registration per process, a
// recording action after the launcher's chunk, and ever-increasing frames.
#pragma once

#include "events/event_queue.h"
#include "events/ui_actions.h"

#include <string>
#include <vector>

// Every message record dispatched to it, as (title, text), in order.
struct RecordingAction : c2IAction {
    BrainTree::Status update() override;
    std::vector<std::pair<std::string, std::string>> seen;
};

// Registers the launcher's chunk and, after it, the recorder (once).
void ensureRegistered();
RecordingAction& recorder();
std::int32_t recorderIndex();

// A frame number above every one used before in this process.
std::uint64_t newFrameNumber();

// Dispatches as a frame never served before.
void dispatchNewFrame();

// Clears the UI state and empties the queue (freeing what it holds).
void resetEventState();

// Copies of the progress and message records now queued, each read at the
// size of its own type.
std::vector<c2ProgressEvent> queuedRecords();
