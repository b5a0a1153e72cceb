// Window visibility as the popups ask for it during a frame. Requests are
// collected and applied once, after the popups, so a popup that closes and
// one that opens in the same frame do not make the window blink; the last
// request of the frame wins. GUI thread only.
#pragma once

struct GLFWwindow;

void requestWindowShown();
void requestWindowHidden();

// Shows or hides `window` as the frame's last request says, then forgets it.
void applyWindowVisibility(GLFWwindow* window);
