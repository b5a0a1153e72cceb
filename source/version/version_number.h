// Version numbers of the software and the number rule shared by the XML readers.
#pragma once

#include <cstdint>
#include <string>

struct VersionNumber {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t patch = 0;
};

// Lookups match on major and minor; the patch says how far a line is updated.
inline bool sameLine(const VersionNumber& a, const VersionNumber& b) {
    return a.major == b.major && a.minor == b.minor;
}

// Reads a decimal number the way the standard string-to-int conversion does
// (leading blanks, one sign, digits up to the first non-digit) and keeps its
// low 8 bits. No digits, or a value outside the signed 32-bit range, is a
// format error: false, and `out` is left alone. A null text is an error.
[[nodiscard]] bool parseVersionField(const char* text, std::uint8_t& out);

// "%1%.%2%.%3%" with the three numbers in decimal.
std::string versionText(const VersionNumber& version);

// Reads what versionText wrote: three plain decimal numbers of 0 to 255 joined by ".".
// False for anything else, `out` left alone.
[[nodiscard]] bool readVersionText(const std::string& text, VersionNumber& out);
