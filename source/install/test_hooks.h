// A test seam: every swap calls swapStep with the name of the step it has just finished
// ("set-aside", "carried", "renamed", ...; see the swap headers). A test program sets a
// hook to end itself there; without one nothing happens. Set it before any swap runs.
// A streaming unpack calls unpackedStep with the bytes unpacked so far, on its unpacking
// thread, after each piece.
#pragma once

#include <cstdint>

namespace install {

using SwapStepHook = void (*)(const char* step);

void setSwapStepHook(SwapStepHook hook);
void swapStep(const char* step);

using UnpackedHook = void (*)(std::uint64_t unpacked);

void setUnpackedHook(UnpackedHook hook);
void unpackedStep(std::uint64_t unpacked);

} // namespace install
