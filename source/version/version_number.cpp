/*
 * Turns text into version numbers by two rules: a lenient one for single fields, which wraps to 8
 * bits, and a strict one for whole dotted versions, the inverse of versionText.
 */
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
    // strtol sets errno only on overflow and does not reset it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    // Wraps instead of failing: 300 becomes 44 and -1 becomes 255.
    out = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
    return true;
}

std::string versionText(const VersionNumber& version) {
    return std::to_string(unsigned(version.major)) + "." + std::to_string(unsigned(version.minor)) +
           "." + std::to_string(unsigned(version.patch));
}

bool readVersionText(const std::string& text, VersionNumber& out) {
    VersionNumber read;
    std::uint8_t* const into[] = {&read.major, &read.minor, &read.patch};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? text.find('.', start) : text.size();
        if (end == std::string::npos || end == start || end - start > 3)
            return false;
        unsigned value = 0;
        for (std::size_t at = start; at < end; ++at) {
            if (text[at] < '0' || text[at] > '9')
                return false;
            value = value * 10 + unsigned(text[at] - '0');
        }
        if (value > 255)
            return false;
        *into[i] = static_cast<std::uint8_t>(value);
        start = end + 1;
    }
    out = read;
    return true;
}
