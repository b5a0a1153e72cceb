// Hexadecimal text of byte strings: digests in manifests, public keys in build settings.
// Pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace integrity {

// Lower-case hex, two digits per byte.
[[nodiscard]] std::string toHex(const std::uint8_t* bytes, std::size_t size);

template <std::size_t N> [[nodiscard]] std::string toHex(const std::array<std::uint8_t, N>& bytes) {
    return toHex(bytes.data(), N);
}

// Reads exactly 2 * size hex digits (either case) into `out`; false, with
// `out` unspecified, for any other text.
[[nodiscard]] bool fromHex(std::string_view text, std::uint8_t* out, std::size_t size);

template <std::size_t N>
[[nodiscard]] bool fromHex(std::string_view text, std::array<std::uint8_t, N>& out) {
    return fromHex(text, out.data(), N);
}

} // namespace integrity
