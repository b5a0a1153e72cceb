#include "version/version_number.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

bool parseVersionField(const char* text, std::uint8_t& out) {
    if (text == nullptr) {
        return false;
    }
    // strtol gives the standard rules (blanks, sign, stop at a non-digit);
    // long may be wider than 32 bits, hence the explicit range check.
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    out = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
    return true;
}

std::string versionText(const VersionNumber& version) {
    return std::to_string(unsigned(version.major)) + "." + std::to_string(unsigned(version.minor)) +
           "." + std::to_string(unsigned(version.patch));
}
