/*
 * Folds what decides the picture into one running hash: the display geometry, then for each draw
 * list its vertices, indices and commands. Lists are hashed by content, because their addresses
 * say nothing about what is drawn. Order counts, so the same lists in another order give another
 * value.
 */
#include "gui/layout/frame_signature.h"

#include <imgui.h>

#include <cstddef>

namespace {

// FNV-1a, 64 bit: cheap and good enough to tell two frames apart; nothing
// in our dependencies offers a byte-range hash that is not per type.
class Fnv1a {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            m_hash ^= bytes[i];
            m_hash *= 1099511628211ull;
        }
    }
    // Takes the object's raw bytes, so it suits types without padding.
    template <typename T> void addValue(const T& value) { add(&value, sizeof(value)); }
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 14695981039346656037ull;
};

} // namespace

std::uint64_t drawDataSignature(const ImDrawData& data) {
    Fnv1a hash;
    hash.addValue(data.DisplayPos);
    hash.addValue(data.DisplaySize);
    hash.addValue(data.FramebufferScale);
    hash.addValue(data.CmdListsCount);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        // The length goes in ahead of the bytes, so that the end of one buffer is told apart from
        // the start of the next.
        hash.addValue(list.VtxBuffer.Size);
        hash.add(list.VtxBuffer.Data, list.VtxBuffer.size_in_bytes());
        hash.addValue(list.IdxBuffer.Size);
        hash.add(list.IdxBuffer.Data, list.IdxBuffer.size_in_bytes());
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            hash.addValue(cmd.ClipRect);
            hash.addValue(cmd.TextureId);
            hash.addValue(cmd.VtxOffset);
            hash.addValue(cmd.IdxOffset);
            hash.addValue(cmd.ElemCount);
            hash.addValue(cmd.UserCallback != nullptr);
        }
    }
    return hash.value();
}
