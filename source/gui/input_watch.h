// Counts the window's input (keys, characters, mouse buttons and motion,
// scroll, focus, the cursor entering or leaving) and exposes, so that the
// frame loop knows when the user can have changed something. Each callback
// chains to the one installed before it (the ImGui back-end's). GUI thread.
#pragma once

#include <cstdint>

struct GLFWwindow;

// After the ImGui back-end has installed its callbacks.
void watchWindowInput(GLFWwindow* window);

// Input and expose events seen so far.
[[nodiscard]] std::uint64_t windowInputCount();
