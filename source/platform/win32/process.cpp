#include "platform/process.h"

#include "platform/win32/command_line_quote.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <shellapi.h>

std::string executableFileName(const std::string& stem) {
    return stem + ".exe";
}

boost::filesystem::path runningExecutablePath() {
    // The wide form names any folder; the buffer grows until the whole path fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        // Zero means the call failed; the caller then gets an empty path.
        if (length == 0) {
            return boost::filesystem::path();
        }
        // A path that does not fit is cut and the length returned equals the buffer size, so only
        // a smaller value proves it whole: with 260 characters, 259 fit, and a result of 260
        // retries with 520.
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
    // ShellExecuteW and a process's current folder take no path past MAX_PATH, prefixed or not.
    const std::wstring file = startablePath(executable);
    const std::wstring wideParameters = commandLineOf(arguments);
    const std::wstring folder = startablePath(workingDirectory);
    const HINSTANCE result = ShellExecuteW(
        nullptr, L"open", file.c_str(), wideParameters.empty() ? nullptr : wideParameters.c_str(),
        folder.c_str(), SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}
