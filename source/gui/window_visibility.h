// Window visibility as the popups ask for it during a frame. Requests are
// collected and applied once, after the popups, so a popup that closes and
// one that opens in the same frame do not make the window blink; the last
// request of the frame wins. A window is shown, and a shown window's frame is
// presented, only in a frame in which a popup was drawn: ImGui keeps a popup
// hidden in the frame it opens, and that frame shows no popup at all. GUI
// thread only.
#pragma once

struct GLFWwindow;

void requestWindowShown();
void requestWindowHidden();

// Called by a popup that is drawn in this frame (not held back by ImGui).
void notePopupDrawn();

// Shows or hides `window` as the frame's last request says, then forgets it.
void applyWindowVisibility(GLFWwindow* window);

// Whether a popup asked for the window but was held back in this frame: the
// next frame shows it, and must come without waiting for an event.
bool windowShowPending();

// Whether this frame may be presented: a popup was drawn in it. Cleared by
// beginVisibilityFrame at the start of the next frame.
bool popupDrawnThisFrame();
void beginVisibilityFrame();
