/*
 * Converts between bytes and hex text through libsodium.
 */
#include "integrity/hex.h"

#include <sodium.h>

namespace integrity {

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
    // sodium_bin2hex also writes a NUL: 2 bytes need 5 characters here, and pop_back leaves 4.
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

bool fromHex(std::string_view text, std::uint8_t* out, std::size_t size) {
    if (text.size() != size * 2) {
        return false;
    }
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder may stop at a non-hex character and still return 0, hence
    // the length and end checks.
    return sodium_hex2bin(out, size, text.data(), text.size(), nullptr, &length, &end) == 0 &&
           length == size && end == text.data() + text.size();
}

} // namespace integrity
