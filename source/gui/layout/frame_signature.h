// A fingerprint of one frame's ImGui draw data: equal fingerprints draw the
// same pixels, so the frame loop can keep the picture on screen instead of
// drawing it again. GUI thread only.
#pragma once

#include <cstdint>

struct ImDrawData;

[[nodiscard]] std::uint64_t drawDataSignature(const ImDrawData& data);
