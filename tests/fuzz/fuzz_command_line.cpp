// The command-line readers on any bytes: arguments split at NUL bytes go through
// splitOption, and every value through the softwarever reader.
#include "launcher/command_line.h"
#include "launcher/software_version_option.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string argument = input.substr(start, end - start);
        std::string key, value;
        if (splitOption(argument, key, value)) {
            // Both are cut from the argument ("x=--y" gives key "y" and value "--y").
            if (argument.find(key) == std::string::npos ||
                argument.find(value) == std::string::npos)
                std::abort();
            std::string softwareKey, reason;
            VersionNumber version{};
            if (parseSoftwareVersion(value, softwareKey, version, reason) &&
                (softwareKey.empty() || version.patch != 0))
                std::abort();
        }
        start = end + 1;
    }
    return 0;
}
