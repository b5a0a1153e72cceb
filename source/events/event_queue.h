// The one channel from worker threads to the GUI thread: posted records wait
// in s_evt_queue until the GUI thread dispatches them to the action table.
// postEvent, postQuit, quitPosted and setEventWake may be called from any
// thread; everything else is GUI thread only. The queue, its lock and the
// action table are never destroyed, so a worker that posts while the process
// ends never reaches a destroyed object.
#pragma once

#include "events/event_records.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct c2IAction;

extern std::mutex& s_evt_mutex;             // guards s_evt_queue and nothing else
extern std::vector<c2Event*>& s_evt_queue;  // owns the malloc'ed records it holds
extern std::vector<c2IAction*>& s_act_list; // action table; entries may be null
extern std::int32_t s_evt_chunk_offset;     // first index of the launcher's chunk

// Appends the launcher's chunk to s_act_list. Once, before any other thread.
void registerActions();

// Copies `size` bytes of the record that starts with `event` to the C heap and
// queues the copy, then calls the wake function. `size` is the size of the
// record's own type.
void postEvent(const c2Event& event, std::size_t size);

// Records that the workflow has ended and the GUI thread should end too, then
// calls the wake function. Final: there is no way back.
void postQuit();
[[nodiscard]] bool quitPosted();

// True while records wait to be dispatched.
[[nodiscard]] bool eventsQueued();

enum class QueueWake { Event, Quit };

// Blocks until a record is queued or the quit is posted; Quit wins when both
// hold, since a frame loop would end before drawing what was queued.
[[nodiscard]] QueueWake waitForEvents();

// The function that postEvent and postQuit call on the posting thread once the
// record or the quit is visible (a GUI toolkit's wake-up); null for none.
void setEventWake(void (*wake)());

// Hands every queued record to its action and frees it, at most once per frame
// number: serves only frames above the last one served. Returns how many
// records it dispatched. Aborts on an index beyond the table.
std::size_t dispatchEvents(std::uint64_t frame);
