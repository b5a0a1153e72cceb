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
    const auto refused = [](const char* what) {
        return SoftwareVersionRead::failure(SoftwareVersionRefusal::Malformed, what);
    };
    const std::size_t dash = value.find('-');
    if (dash == std::string::npos)
        return refused("no \"-\" after the key");
    const std::string name = value.substr(0, dash);
    if (!isPlainName(name))
        return refused("the key is not a plain name");
    // The two numbers are read as far as they go: "0.2.5" is line 0.2.
    VersionNumber version;
    std::size_t at = dash + 1;
    if (!readNumber(value, at, version.major))
        return refused("no decimal major number after the \"-\"");
    if (at >= value.size() || value[at] != '.')
        return refused("no \".\" between major and minor");
    ++at;
    if (!readNumber(value, at, version.minor))
        return refused("no decimal minor number after the \".\"");
    return SoftwareVersionRead(RequestedLine{name, version});
}
