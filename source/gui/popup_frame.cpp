/*
 * Draws the look the modal popups share: a header picture with the title on it, wrapped body text,
 * a cause line, a row of buttons and a close cross. The drawing functions work on ImGui's current
 * window, so beginLauncherPopup must have returned true first. drawPopupFrame leaves the body font
 * scale set, and the cause line and the buttons both derive the row's height from it.
 * drawCloseCross leaves scale 1 behind, so a button row drawn after it would come out larger.
 */
#include "gui/popup_frame.h"

#include "gui/image.h"
#include "gui/layout/hit_test.h"
#include "gui/layout/row_layout.h"
#include "gui/window_visibility.h"
#include "layout/install_layout.h"

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr float kTitleScale = 1.6f;
constexpr float kBodyFontScale = 0.8f;
constexpr float kCauseFontScale = 0.65f; // the cause line under an error's text
constexpr float kBodyMargin = 43.0f;
constexpr float kBodyTop = 36.0f;

struct HeaderImage {
    GLuint texture = 0;
    float width = 0.0f;
    float height = 0.0f;
};

// Loaded once; a failed load leaves texture 0 and is not retried.
const HeaderImage& headerImage() {
    // Runs at the first call, which therefore needs the GL context current.
    static HeaderImage s_header = [] {
        HeaderImage header;
        RgbaImage image = loadRgbaImage(InstallLayout::ofWindowResources().popupBackgroundImage());
        if (!image)
            return header;
        glGenTextures(1, &header.texture);
        glBindTexture(GL_TEXTURE_2D, header.texture);
        // GL's default minifying filter expects mipmaps; only level 0 is uploaded, so without this
        // the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.pixels.get());
        header.width = static_cast<float>(image.width);
        header.height = static_cast<float>(image.height);
        return header;
    }();
    return s_header;
}

ImU32 packed(const ImVec4& colour) {
    return ImGui::ColorConvertFloat4ToU32(colour);
}

// The frame loop first seeds one draggable region over the whole window and later regions win, so
// a control must add itself with false or a press on it counts as a caption drag.
void addHitRegion(const ImVec2& min, const ImVec2& max, bool draggable) {
    s_hit_regions.push_back(HitRegion{{min.x, min.y, max.x, max.y}, draggable});
}

// Text up to "##", which ImGui neither measures nor shows.
const char* visibleEnd(const char* text) {
    const char* marker = std::strstr(text, "##");
    return marker ? marker : text + std::strlen(text);
}

} // namespace

// `wanted` only opens: a popup already open still begins when it is false, so closing is up to the
// caller. ImGui requires EndPopup after a true result, and not after a false one.
bool beginLauncherPopup(const char* id, bool wanted) {
    if (!ImGui::IsPopupOpen(id) && wanted)
        ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kPopupWidth, kPopupHeight), ImGuiCond_Always);
    return ImGui::BeginPopupModal(id, nullptr,
                                  ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar);
}

void drawPopupFrame(GLFWwindow* /*window*/, const char* title, const char* text) {
    requestWindowShown();
    if (!ImGui::GetCurrentWindowRead()->Hidden)
        notePopupDrawn();
    // Every popup measures its title at the base size, whatever scale its
    // window kept from the previous frame.
    ImGui::SetWindowFontScale(1.0f);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImDrawList* draw = ImGui::GetWindowDrawList();

    const HeaderImage& header = headerImage();
    // Keeps the picture's proportions at the popup's width: a 400 x 100 picture in a popup 800
    // wide becomes 200 high. Without a picture it is 0 and the body moves up.
    const float h = header.width > 0.0f ? size.x / header.width * header.height : 0.0f;
    if (header.texture != 0) {
        draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(header.texture)),
                       pos, ImVec2(pos.x + size.x, pos.y + h), ImVec2(0, 0), ImVec2(1, 1),
                       IM_COL32_WHITE);
    }

    const char* titleEnd = visibleEnd(title);
    if (titleEnd != title) {
        // At scale 1 the height of a one-line text is the font size, so the enlarged height below
        // doubles as the size to draw with. A title measuring 100 is drawn 160 wide.
        const ImVec2 t = ImGui::CalcTextSize(title, titleEnd);
        const ImVec2 at(pos.x + (size.x - kTitleScale * t.x) / 2,
                        pos.y + (h - kTitleScale * t.y) / 2);
        draw->AddText(ImGui::GetFont(), kTitleScale * t.y, at, packed(ImVec4(1, 1, 1, 1)), title,
                      titleEnd);
    }

    ImGui::SetWindowFontScale(kBodyFontScale);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + kBodyMargin, pos.y + h + kBodyTop));
    // The wrap position is relative to the window, unlike the screen position above.
    ImGui::PushTextWrapPos(size.x - kBodyMargin);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

void drawCauseLine(const char* text) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // The top of the button row, computed as drawButtonsRow does and before the font shrinks: at
    // font size 16 the row is 26 high and starts 48 above the popup's bottom.
    const float rowTop = pos.y + size.y - 22 - (ImGui::GetFontSize() + 10);
    ImGui::SetWindowFontScale(kCauseFontScale);
    const float line = ImGui::GetFontSize();
    ImGui::SetCursorScreenPos(ImVec2(pos.x + kBodyMargin, rowTop - line - 6));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.45f, 0.45f, 0.45f, 1.0f));
    ImGui::TextUnformatted(text, visibleEnd(text));
    ImGui::PopStyleColor();
    // Buttons drawn next take their size from the font, so the body scale has to be back.
    ImGui::SetWindowFontScale(kBodyFontScale);
}

bool drawButtonRow(const char* label, ButtonStyle style) {
    return drawButtonsRow({label}, style) == 0;
}

int drawButtonsRow(const std::vector<const char*>& labels, ButtonStyle style) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const float f = ImGui::GetFontSize();
    const ImVec2 padding(10, 5);
    const RowFrame row{pos.x + 28, pos.y + size.y - 22 - (f + 10), size.x - 56, f + 10, 0.5f};

    std::vector<ImVec2> buttons;
    // This spring alone pushes the buttons to the right; the closing one that Centred adds takes
    // an equal share.
    std::vector<RowElement> elements{rowSpring()};
    for (const char* label : labels) {
        const float textWidth = ImGui::CalcTextSize(label, nullptr, true).x;
        const float minText = f * 3.5f;
        // At font size 16 a label 30 wide is raised to 56 and gives a 76 wide button; one of 100
        // gives 120.
        buttons.emplace_back(minText > textWidth ? minText + 20 : textWidth + 2 * padding.x,
                             f + 2 * padding.y);
        // No gap precedes the first button. Two labels give spring, button, gap, button, so the
        // buttons sit at indices 1 and 3, as the slot lookup below expects.
        if (elements.size() > 1)
            elements.push_back(rowItem(ImGui::GetStyle().ItemSpacing.x, 0));
        elements.push_back(rowItem(buttons.back().x, buttons.back().y));
    }
    if (style.placement == ButtonPlacement::Centred)
        elements.push_back(rowSpring());
    const std::vector<RowSlot> slots = layoutRow(row, elements);

    // The border's pushes are conditional; the counts keep the pops equal to the pushes.
    int vars = 0;
    int colours = 0;
    if (style.border) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ++vars;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 2.0f);
    vars += 2;
    if (style.border) {
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.8f, 0.8f, 0.8f, 1));
        ++colours;
    }
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1, 1, 1, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.8f, 0.8f, 0.8f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.9f, 0.9f, 0.9f, 1));
    colours += 3;

    int clicked = -1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const RowSlot& slot = slots[1 + 2 * i]; // after the spring and each gap
        ImGui::SetCursorScreenPos(ImVec2(slot.x, slot.y));
        if (ImGui::Button(labels[i], buttons[i]))
            clicked = static_cast<int>(i);
        addHitRegion(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false);
    }

    ImGui::PopStyleColor(colours);
    ImGui::PopStyleVar(vars);
    return clicked;
}

bool drawCloseCross() {
    ImGui::SetWindowFontScale(1.0f);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const float f = ImGui::GetFontSize();
    const ImVec2 min(pos.x + size.x - f - 12, pos.y + 12);
    const ImVec2 max(pos.x + size.x - 12, pos.y + f + 12);

    const ImVec4 clear(0, 0, 0, 0);
    ImGui::PushStyleColor(ImGuiCol_Button, clear);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, clear);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, clear);
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::Button("##popup_close_button", ImVec2(f, f));
    addHitRegion(min, max, false);
    ImGui::PopStyleColor(3);

    ImVec4 line(1, 1, 1, 1);
    // These queries concern the last item, so no other item may come between the button and here.
    // A held button is usually hovered too, hence active is tested first.
    if (ImGui::IsItemActive())
        line = ImVec4(0.8f, 0.8f, 0.8f, 1);
    else if (ImGui::IsItemHovered())
        line = ImVec4(0.9f, 0.9f, 0.9f, 1);
    const ImVec2 c((min.x + max.x) / 2 - 0.5f, (min.y + max.y) / 2 - 0.5f);
    // Half the cross's extent on each axis: a 45 degree arm of half the button's size, less 1. A
    // size of 20 gives about 6.07.
    const float e = (f * 0.5f) * 0.7071f - 1;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddLine(ImVec2(c.x + e, c.y + e), ImVec2(c.x - e, c.y - e), packed(line), 2.0f);
    draw->AddLine(ImVec2(c.x + e, c.y - e), ImVec2(c.x - e, c.y + e), packed(line), 2.0f);
    return clicked;
}
