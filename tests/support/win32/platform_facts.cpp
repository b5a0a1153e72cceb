// Windows has no fork, no file-size limits and no unix permission bits; text mode writes
// "\r\n".
#include "support/platform_facts.h"

#include <windows.h>

#include <cstdlib>

#include <string>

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

boost::filesystem::path testExecutable() {
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    name.resize(length);
    return boost::filesystem::path(name);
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

bool startedProcessesShareOutput() {
    return false;
}

// Through the C run-time, whose copy getenv reads (an empty value removes the variable).
void setEnvironmentVariable(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

bool hasConsoleWindow() {
    return GetConsoleWindow() != nullptr;
}

std::optional<unsigned> ansiCodePage() {
    return GetACP();
}

} // namespace test_support
