// Windows has no fork, no file-size limits and no unix permission bits; text mode writes
// "\r\n".
#include "support/platform_facts.h"

namespace test_support {

std::optional<int> runWithFileSizeLimit(std::uint64_t, const std::string&,
                                        const std::function<int()>&) {
    return std::nullopt;
}

std::optional<int> runWithoutRoot(const std::function<int()>&) {
    return std::nullopt;
}

bool hasUnixModes() {
    return false;
}

unsigned unixModeOf(const std::string&) {
    return 0;
}

unsigned currentUmask() {
    return 0;
}

std::string textModeBytes(const std::string& text) {
    std::string bytes;
    for (const char c : text) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}

int exitStatusOf(int code) {
    return code;
}

} // namespace test_support
