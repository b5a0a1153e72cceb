// Pieces that every popup shares: opening at full window size, the header
// image with its centred title, the wrapped body text, the button row and
// the close cross. GUI thread only, inside a frame of "##MainWindow".
#pragma once

#include <vector>

struct GLFWwindow;

// Fixed popup size, the same as the nominal window size.
constexpr float kPopupWidth = 506.0f;
constexpr float kPopupHeight = 206.0f;

// Opens popup `id` when it is closed and `wanted` holds, then begins it.
// True when the popup is drawn this frame; the caller then ends it.
[[nodiscard]] bool beginLauncherPopup(const char* id, bool wanted);

// Header image, title (32 px, white, centred on the header) and body text
// (16 px). Asks for the window to be shown. Leaves the font scale at 0.8.
void drawPopupFrame(GLFWwindow* window, const char* title, const char* text);

// One small grey line just above the button row, at the body's left margin: the cause
// of an error in plain words. Call after drawPopupFrame; leaves the font scale at the body's.
void drawCauseLine(const char* text);

enum class ButtonPlacement { Right, Centred };

struct ButtonStyle {
    ButtonPlacement placement;
    bool border; // one-pixel grey border around the face
};

// The button row at the bottom of the popup, with one button; true on click.
[[nodiscard]] bool drawButtonRow(const char* label, ButtonStyle style);

// The same row with several buttons side by side, in order from the left, with
// the style's spacing between them; the index of the button clicked, else -1.
[[nodiscard]] int drawButtonsRow(const std::vector<const char*>& labels, ButtonStyle style);

// The cross in the top right corner; true on click. Resets the font scale to 1.
[[nodiscard]] bool drawCloseCross();
