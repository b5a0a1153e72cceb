#include "startup/software_version_option.h"

#include "layout/path_inside.h"

#include <algorithm>
#include <cctype>

namespace {

// The decimal digits starting at `at`, read by the manifest's number rule (low 8
// bits kept); `at` moves past them. False when no digit stands there.
bool readNumber(const std::string& text, std::size_t& at, std::uint8_t& out) {
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0)
        ++end;
    if (end == at || !parseVersionField(text.substr(at, end - at).c_str(), out))
        return false;
    at = end;
    return true;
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
    // The two numbers are read as far as they go: "0.2.5" is line 0.2.
    VersionNumber version;
    std::size_t at = dash + 1;
    if (!readNumber(value, at, version.major)) {
        reason = "no decimal major number after the \"-\"";
        return read;
    }
    if (at >= value.size() || value[at] != '.') {
        reason = "no \".\" between major and minor";
        return read;
    }
    ++at;
    if (!readNumber(value, at, version.minor)) {
        reason = "no decimal minor number after the \".\"";
        return read;
    }
    read.line = RequestedLine{name, version};
    return read;
}
