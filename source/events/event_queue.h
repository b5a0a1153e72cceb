// The one channel from worker threads to the GUI thread: posted records wait
// in s_evt_queue until the GUI thread dispatches them to the action table.
// postEvent may be called from any thread; everything else is GUI thread only.
#pragma once

#include "events/event_records.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct c2IAction;

extern std::mutex s_evt_mutex;             // guards s_evt_queue and nothing else
extern std::vector<c2Event*> s_evt_queue;  // owns the malloc'ed records it holds
extern std::vector<c2IAction*> s_act_list; // action table; entries may be null
extern std::int32_t s_evt_chunk_offset;    // first index of the launcher's chunk

// Appends the launcher's chunk to s_act_list. Once, before any other thread.
void registerActions();

// Copies `size` bytes of the record that starts with `event` to the C heap and
// queues the copy. `size` is the size of the record's own type.
void postEvent(const c2Event& event, std::size_t size);

// Hands every queued record to its action, at most once per GUI frame (by
// ImGui::GetFrameCount()), and frees it. Aborts on an index beyond the table.
void dispatchEvents();

// dispatchEvents for an explicit frame number: serves only frames above the
// last one served.
void dispatchEventsForFrame(std::uint64_t frame);
