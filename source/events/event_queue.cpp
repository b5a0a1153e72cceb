/*
 * Carries records from posting threads to the action registered for their type. postEvent queues a
 * heap copy under s_evt_mutex, then wakes a blocked waitForEvents and calls the optional wake
 * function. dispatchEvents takes the whole queue at once and runs the actions outside the lock.
 * registerActions has to come first, as dispatching looks actions up in the table it fills.
 */
#include "events/event_queue.h"

#include "events/check.h"
#include "events/ui_actions.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>

// Allocated once and never freed: detached workers may post until the very
// end of the process.
std::mutex& s_evt_mutex = *new std::mutex;
std::vector<c2Event*>& s_evt_queue = *new std::vector<c2Event*>;
std::vector<c2IAction*>& s_act_list = *new std::vector<c2IAction*>;
std::int32_t s_evt_chunk_offset = 0;

namespace {

std::condition_variable& s_evt_posted = *new std::condition_variable; // with s_evt_mutex
std::atomic<bool> s_quit{false}; // set under s_evt_mutex, so a waiter cannot miss it
std::atomic<void (*)()> s_wake{nullptr};

void wake() {
    s_evt_posted.notify_all();
    // Loaded once, so the pointer tested is the pointer called even if setEventWake changes it
    // meanwhile.
    if (void (*function)() = s_wake.load())
        function();
}

} // namespace

void registerActions() {
    const std::int32_t offset = static_cast<std::int32_t>(s_act_list.size());
    s_act_list.resize(static_cast<std::size_t>(offset + esEvtTypeChunkSize), nullptr);
    s_evt_chunk_offset = offset;
    const std::pair<std::int32_t, c2IAction*> actions[] = {
        {esEvtTypeProgressBar, &s_progress_bar_dlg},
        {esEvtTypeErrorMessage, &s_error_message_dlg},
        {esEvtTypeSoftwareSelector, &s_software_selector_dlg},
    };
    for (const auto& [type, action] : actions) {
        const std::size_t esEvtTypeAddChunkOffset = static_cast<std::size_t>(offset + type);
        LAUNCHER_CHECK(s_act_list.size() > esEvtTypeAddChunkOffset);
        s_act_list[esEvtTypeAddChunkOffset] = action;
    }
}

void postEvent(const c2Event& event, std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    // The record is copied as raw bytes and later released with free, so no constructor or
    // destructor runs: its type must be trivially copyable.
    std::memcpy(block, &event, size);
    auto* copy = static_cast<c2Event*>(block);
    try {
        std::lock_guard<std::mutex> lock(s_evt_mutex);
        s_evt_queue.push_back(copy);
    } catch (...) {
        // push_back can throw while growing; the queue does not own the copy yet, so it is freed
        // here.
        std::free(block);
        throw;
    }
    wake();
}

void postQuit() {
    {
        std::lock_guard<std::mutex> lock(s_evt_mutex);
        s_quit.store(true);
    }
    wake();
}

bool quitPosted() {
    return s_quit.load();
}

bool eventsQueued() {
    std::lock_guard<std::mutex> lock(s_evt_mutex);
    return !s_evt_queue.empty();
}

QueueWake waitForEvents() {
    std::unique_lock<std::mutex> lock(s_evt_mutex);
    s_evt_posted.wait(lock, [] { return s_quit.load() || !s_evt_queue.empty(); });
    return s_quit.load() ? QueueWake::Quit : QueueWake::Event;
}

void setEventWake(void (*function)()) {
    s_wake.store(function);
}

namespace {

void dispatchOne(c2Event* evt) {
    LAUNCHER_CHECK(evt->getTypeAddChunkOffset() >= 0 &&
                   s_act_list.size() > static_cast<std::size_t>(evt->getTypeAddChunkOffset()));
    // A null entry means that no action is registered: the record is dropped, but still freed
    // below.
    c2IAction* action = s_act_list[static_cast<std::size_t>(evt->getTypeAddChunkOffset())];
    if (action != nullptr) {
        action->m_evt = evt;
        action->update();
        action->m_evt = nullptr;
    }
    std::free(evt);
}

} // namespace

std::size_t dispatchEvents(std::uint64_t frame) {
    static std::vector<c2Event*>& pending = *new std::vector<c2Event*>;
    static std::uint64_t lastFrame = 0;
    // lastFrame starts at 0, so frame numbers have to start at 1 for the first call to dispatch.
    if (frame <= lastFrame) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_evt_mutex);
        if (!s_evt_queue.empty()) {
            // Swapping keeps the lock short and lets an action post without deadlock; what it
            // posts waits for a later frame.
            pending.swap(s_evt_queue);
        }
    }
    const std::size_t count = pending.size();
    for (c2Event* evt : pending) {
        dispatchOne(evt);
    }
    pending.clear();
    lastFrame = frame;
    return count;
}
