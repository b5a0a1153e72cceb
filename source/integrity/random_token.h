// Unpredictable names from the system's random source (libsodium). Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace integrity {

// `bytes` random bytes as lowercase hex; empty when the random source cannot be used.
[[nodiscard]] std::string randomHex(std::size_t bytes);

} // namespace integrity
