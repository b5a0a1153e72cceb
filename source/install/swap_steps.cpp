/*
 * Keeps one process-wide hook pointer and passes step names to it when set.
 */
#include "install/swap_steps.h"

namespace install {

namespace {
SwapStepHook s_hook = nullptr;
}

void setSwapStepHook(SwapStepHook hook) {
    s_hook = hook;
}

void swapStep(const char* step) {
    if (s_hook)
        s_hook(step);
}

} // namespace install
