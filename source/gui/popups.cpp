#include "gui/popups.h"

#include "events/manifest_wait.h"
#include "events/offline_offer.h"
#include "events/software_table.h"
#include "events/ui_state.h"
#include "gui/font_atlas.h"
#include "gui/gui.h"
#include "gui/popup_frame.h"
#include "gui/window_visibility.h"
#include "launcher/launcher.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <string>

namespace {

constexpr const char* kConfirmLabel = "确定";
constexpr const char* kOfflineStartLabel = "离线启动";
// The moving segment of a bar that shows no share: its width as a share of the
// bar, and the time of one sweep from one end to the other.
constexpr float kSweepSegment = 0.3f;
constexpr double kSweepSeconds = 1.5;
constexpr const char* kSelectorTitle = "选择程序";
constexpr const char* kSelectorText = "请选择要启动的程序";

// The fill's right edge moved to the nearest whole pixel, where the
// rasteriser puts it anyway: fractions that draw the same bar then give the
// same frame, which the frame loop need not draw again.
float pixelAlignedFraction(float fraction, float width) {
    return width > 0.0f ? std::round(fraction * width) / width : fraction;
}

// The left edge of the moving segment, as a share of the bar: back and forth
// between 0 and 1 - kSweepSegment.
float sweepPosition(double seconds) {
    const double phase = std::fmod(seconds / kSweepSeconds, 2.0);
    const double there = phase <= 1.0 ? phase : 2.0 - phase;
    return static_cast<float>(there) * (1.0f - kSweepSegment);
}

// A bar whose fill is a segment moving back and forth: the track as ProgressBar
// draws it, the segment over it in the fill colour.
void drawIndeterminateBar(float width, float height) {
    ImGui::ProgressBar(0.0f, ImVec2(width, height), "");
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float left = std::round(min.x + sweepPosition(ImGui::GetTime()) * (max.x - min.x));
    const float right = std::round(left + kSweepSegment * (max.x - min.x));
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(left, min.y), ImVec2(right, max.y),
                                              ImGui::GetColorU32(ImGuiCol_PlotHistogram));
}

} // namespace

void showProgressBarPopup() {
    if (!beginLauncherPopup("progressbar_popup", !s_progress_title.empty()))
        return;
    const bool closing = s_progress_title.empty();
    if (closing)
        ImGui::CloseCurrentPopup();
    drawPopupFrame(s_glfw_window, s_progress_title.c_str(), s_progress_text.c_str());
    if (closing)
        requestWindowHidden(); // hidden until the next popup is drawn

    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const float f = ImGui::GetFontSize();
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 43, pos.y + size.y - f - 52));
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram,
                          ImVec4(97 / 255.0f, 172 / 255.0f, 237 / 255.0f, 1));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1));
    const float width = size.x - 86;
    if (isIndeterminate(s_progress_fraction))
        drawIndeterminateBar(width, f);
    else
        ImGui::ProgressBar(pixelAlignedFraction(s_progress_fraction, width), ImVec2(width, f), "");
    ImGui::PopStyleColor(2);
    ImGui::EndPopup();
}

void showErrorMessagePopup() {
    if (!beginLauncherPopup("ErrorMessage_popup", !s_error_title.empty()))
        return;
    drawPopupFrame(s_glfw_window, s_error_title.c_str(), s_error_text.c_str());
    if (!s_error_cause.empty())
        drawCauseLine(s_error_cause.c_str());
    const ButtonStyle style{ButtonPlacement::Right, false};
    // With an installed line to start offline, its button stands left of "确定".
    const bool offline = offlineStartOffered();
    const int clicked = offline ? drawButtonsRow({kOfflineStartLabel, kConfirmLabel}, style)
                                : (drawButtonRow(kConfirmLabel, style) ? 0 : -1);
    const bool startOffline = offline && clicked == 0;
    const bool confirmed = clicked == (offline ? 1 : 0);
    const bool crossed = drawCloseCross();
    if (startOffline || confirmed || crossed) {
        s_error_title.clear();
        s_error_text.clear();
        s_error_cause.clear();
        ImGui::CloseCurrentPopup();
    }
    if (startOffline && !crossed) {
        requestWindowHidden();
        (void)acceptOfflineStart(); // the launcher quits once the software is started
    } else if (confirmed || crossed) {
        glfwSetWindowShouldClose(s_glfw_window, 1);
    }
    ImGui::EndPopup();
}

void showSoftwareSelectorPopup() {
    if (!beginLauncherPopup("SoftwareSelector_popup", s_show_software_selector))
        return;
    drawPopupFrame(s_glfw_window, kSelectorTitle, kSelectorText);
    if (s_software_table_size > 0) {
        const SoftwareEntry& software = s_software_table[0];
        if (drawButtonRow(software.displayName, ButtonStyle{ButtonPlacement::Centred, true})) {
            s_show_software_selector = false;
            ImGui::CloseCurrentPopup();
            requestWindowHidden();
            s_launcher->installOrStart(software.key);
        }
    }
    if (drawCloseCross()) {
        s_show_software_selector = false;
        ImGui::CloseCurrentPopup();
        glfwSetWindowShouldClose(s_glfw_window, 1);
    }
    ImGui::EndPopup();
}

void notePopupGlyphs() {
    for (const std::string* text :
         {&s_progress_title, &s_progress_text, &s_error_title, &s_error_text, &s_error_cause})
        noteTextGlyphs(text->c_str());
    for (const char* text : {kConfirmLabel, kOfflineStartLabel, kSelectorTitle, kSelectorText})
        noteTextGlyphs(text);
    for (std::size_t i = 0; i < s_software_table_size; ++i)
        noteTextGlyphs(s_software_table[i].displayName);
}
