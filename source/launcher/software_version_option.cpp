/*
 * Splits the option's value at its first "-" and at the first "." after that, then checks the
 * parts from left to right. The first part that fails sets the refusal, and the line is filled in
 * when all of them pass.
 */
#include "launcher/software_version_option.h"

#include "layout/path_inside.h"

#include <algorithm>
#include <cctype>

namespace {

// Decimal digits only, read by the manifest's number rule (low 8 bits kept).
bool readNumber(const std::string& text, std::uint8_t& out) {
    // std::isdigit is undefined for negative values, hence the cast. An empty part would satisfy
    // all_of and is refused separately.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    return digits && parseVersionField(text.c_str(), out);
}

} // namespace

SoftwareVersionRead parseSoftwareVersion(const std::string& value) {
    SoftwareVersionRead read;
    std::string& reason = read.refusal;
    const std::size_t dash = value.find('-');
    if (dash == std::string::npos) {
        reason = "no \"-\" after the key";
        return read;
    }
    const std::string name = value.substr(0, dash);
    if (!isPlainName(name)) {
        reason = "the key is not a plain name";
        return read;
    }
    const std::size_t dot = value.find('.', dash + 1);
    if (dot == std::string::npos) {
        reason = "no \".\" between major and minor";
        return read;
    }
    VersionNumber version;
    // The minor part is all that follows the first dot, so "demo-1.2.3" is refused because "2.3"
    // is not digits alone.
    if (!readNumber(value.substr(dash + 1, dot - dash - 1), version.major) ||
        !readNumber(value.substr(dot + 1), version.minor)) {
        reason = "major and minor must be decimal numbers";
        return read;
    }
    read.line = RequestedLine{name, version};
    return read;
}
