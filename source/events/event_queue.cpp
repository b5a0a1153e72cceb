#include "events/event_queue.h"

#include "events/check.h"
#include "events/ui_actions.h"
#include "events/ui_state.h"

#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Defined here in the order they must be built (and, reversed, destroyed).
std::mutex s_evt_mutex;
std::vector<c2Event*> s_evt_queue;
std::vector<c2IAction*> s_act_list;
std::int32_t s_evt_chunk_offset = 0;

GLFWwindow* s_glfw_window = nullptr;
std::string s_progress_title;
std::string s_progress_text;
float s_progress_fraction = 0.0f;
std::string s_error_title;
std::string s_error_text;
bool s_show_software_selector = false;

onProgressBarDlg s_progress_bar_dlg;
onErrorMessageDlg s_error_message_dlg;
onSoftwareSelectorDlg s_software_selector_dlg;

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
    std::memcpy(block, &event, size);
    auto* copy = static_cast<c2Event*>(block);
    try {
        std::lock_guard<std::mutex> lock(s_evt_mutex);
        s_evt_queue.push_back(copy);
    } catch (...) {
        std::free(block);
        throw;
    }
}

namespace {

void dispatchOne(c2Event* evt) {
    LAUNCHER_CHECK(evt->getTypeAddChunkOffset() >= 0 &&
                   s_act_list.size() > static_cast<std::size_t>(evt->getTypeAddChunkOffset()));
    c2IAction* action = s_act_list[static_cast<std::size_t>(evt->getTypeAddChunkOffset())];
    if (action != nullptr) {
        action->m_evt = evt;
        action->update();
        action->m_evt = nullptr;
    }
    std::free(evt);
}

} // namespace

void dispatchEventsForFrame(std::uint64_t frame) {
    static std::vector<c2Event*> pending;
    static std::uint64_t lastFrame = 0;
    if (frame <= lastFrame) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s_evt_mutex);
        if (!s_evt_queue.empty()) {
            pending.swap(s_evt_queue);
        }
    }
    for (c2Event* evt : pending) {
        dispatchOne(evt);
    }
    pending.clear();
    lastFrame = frame;
}

void dispatchEvents() {
    dispatchEventsForFrame(static_cast<std::uint64_t>(ImGui::GetFrameCount()));
}
