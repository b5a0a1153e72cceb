// A test seam: every swap calls swapStep with the name of the step it has just finished
// ("set-aside", "carried", "renamed", ...; see the swap headers). A test program sets a
// hook to end itself there; without one nothing happens. Set it before any swap runs.
#pragma once

namespace install {

using SwapStepHook = void (*)(const char* step);

void setSwapStepHook(SwapStepHook hook);
void swapStep(const char* step);

} // namespace install
