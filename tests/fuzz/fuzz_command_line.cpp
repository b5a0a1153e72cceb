// The command-line readers on any bytes: the input split at NUL bytes is the argument
// vector of readCommandLine, and every option value also goes through the softwarever reader.
#include "startup/command_line.h"
#include "startup/software_version_option.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start <= input.size();) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
        std::string key, value;
        if (!splitOption(argument, key, value))
            continue;
        // Both are cut from the argument ("x=--y" gives key "y" and value "--y").
        if (argument.find(key) == std::string::npos || argument.find(value) == std::string::npos)
            std::abort();
        const SoftwareVersionRead read = parseSoftwareVersion(value);
        if (read && (read.value().key.empty() || read.value().version.patch != 0))
            std::abort();
        if (!read && read.cause().empty())
            std::abort();
    }
    argv.push_back(nullptr);
    const auto commandLine = readCommandLine(static_cast<int>(arguments.size()), argv.data());
    if (!commandLine || commandLine->exePath != arguments.front())
        std::abort();
    return 0;
}
