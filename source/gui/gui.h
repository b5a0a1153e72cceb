// The launcher window: start-up and the frame loop. Main thread only, which
// becomes the GUI thread.
#pragma once

// Opens the hidden borderless window with its GL context, GLEW, ImGui, font
// and style. False when GLFW, the window or GLEW fail; nothing is torn down.
[[nodiscard]] bool initGui();

// Runs frames until the window is asked to close, then shuts ImGui and GLFW
// down. Requires a successful initGui(). A frame takes at least 1/60 s; one
// that would show what is already on screen is built but not drawn again.
void runGui();
