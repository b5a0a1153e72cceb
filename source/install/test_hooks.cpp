/*
 * Keeps two process-wide hook pointers, null until set, which swapStep and unpackedStep call. They
 * are plain variables, so set them before other threads run.
 */
#include "install/test_hooks.h"

namespace install {

namespace {
SwapStepHook s_hook = nullptr;
UnpackedHook s_unpackedHook = nullptr;
} // namespace

void setSwapStepHook(SwapStepHook hook) {
    s_hook = hook;
}

void swapStep(const char* step) {
    if (s_hook)
        s_hook(step);
}

} // namespace install

namespace install {

void setUnpackedHook(UnpackedHook hook) {
    s_unpackedHook = hook;
}

void unpackedStep(std::uint64_t unpacked) {
    if (s_unpackedHook)
        s_unpackedHook(unpacked);
}

} // namespace install
