#include "platform/process.h"

#include "platform/win32/wide.h"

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

boost::filesystem::path runningExecutablePath() {
    // The wide form names any folder; the buffer grows until the whole path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return boost::filesystem::path();
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return boost::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool startProcess(const boost::filesystem::path& executable,
                  const std::vector<std::string>& arguments,
                  const boost::filesystem::path& workingDirectory) {
    std::string parameters;
    for (const std::string& argument : arguments) {
        if (!parameters.empty()) {
            parameters.push_back(' ');
        }
        parameters += quoteArgument(argument);
    }
    const std::wstring file = executable.wstring();
    const std::wstring wideParameters = toWide(parameters);
    const std::wstring folder = workingDirectory.wstring();
    const HINSTANCE result = ShellExecuteW(
        nullptr, L"open", file.c_str(), wideParameters.empty() ? nullptr : wideParameters.c_str(),
        folder.c_str(), SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
