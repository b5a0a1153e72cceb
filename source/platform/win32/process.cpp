#include "platform/process.h"

#include <windows.h>

#include <shellapi.h>

namespace {

// One argument quoted so that the started program's command-line parser
// (CommandLineToArgvW rules) gives it back whole: backslashes are literal
// except before a quote, where they and the quote are escaped.
std::string quoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

} // namespace

std::string executableFileName(const std::string& stem) {
    return stem + ".exe";
}

std::string runningExecutablePath() {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::string();
    }
    return std::string(buffer, length);
}

bool startProcess(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory) {
    std::string parameters;
    for (const std::string& argument : arguments) {
        if (!parameters.empty()) {
            parameters.push_back(' ');
        }
        parameters += quoteArgument(argument);
    }
    const HINSTANCE result = ShellExecuteA(nullptr, "open", executable.c_str(),
                                           parameters.empty() ? nullptr : parameters.c_str(),
                                           workingDirectory.c_str(), SW_SHOWNORMAL);
    // ShellExecuteA reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
