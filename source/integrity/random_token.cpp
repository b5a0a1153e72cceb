/*
 * Fills a buffer from libsodium's generator and returns it as hex, twice as many characters as the
 * bytes asked for.
 */
#include "integrity/random_token.h"

#include "integrity/hex.h"
#include "integrity/sodium_ready.h"

#include <sodium.h>

#include <cstdint>
#include <vector>

namespace integrity {

std::string randomHex(std::size_t bytes) {
    if (!detail::sodiumReady())
        return {};
    std::vector<std::uint8_t> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    return toHex(buffer.data(), buffer.size());
}

} // namespace integrity
