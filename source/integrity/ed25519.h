// Ed25519 signature verification (libsodium). Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace integrity {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// Whether `signature` is a valid Ed25519 signature of `message` under `key`.
[[nodiscard]] bool verifySignature(std::string_view message, const Signature& signature,
                                   const PublicKey& key);

// Whether any of `signatures` verifies under any of `keys`; false when either is empty.
[[nodiscard]] bool verifiedByAnyKey(std::string_view message,
                                    const std::vector<Signature>& signatures,
                                    const std::vector<PublicKey>& keys);

} // namespace integrity
