// Test program: starts a program from a console of its own and prints, on its own standard
// output, what that program wrote into the console.
//   console_witness SECONDS windows|wine COMMAND_LINE
// The program gets no standard handles, as a GUI program started from a console window
// gets none. "windows" gives it no console either, as Windows does (DETACHED_PROCESS makes
// Wine do the same); "wine" lets Wine hand it the console, as Wine does for a GUI program.
// Exits with the program's status, 124 when it had not ended after SECONDS (it is then
// ended), 125 on a failure of its own.
#include "platform/win32/wide.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The console's text, its rows up to the cursor, each without trailing blanks.
std::string consoleText() {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
        return "console_witness: the console cannot be read\n";
    std::string text;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, row.data(), info.dwSize.X, COORD{0, y}, &read);
        row.resize(read);
        row.erase(row.find_last_not_of(L' ') + 1);
        text += toUtf8(row) + "\n";
    }
    CloseHandle(console);
    return text;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4)
        return 125;
    const HANDLE result = GetStdHandle(STD_OUTPUT_HANDLE);
    // A fresh console, wide enough that no line of the program wraps.
    FreeConsole();
    if (!AllocConsole())
        return 125;
    SetConsoleScreenBufferSize(GetStdHandle(STD_OUTPUT_HANDLE), COORD{400, 300});

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    const bool asWindows = std::wstring(argv[2]) == L"windows";
    startup.dwFlags = STARTF_USESTDHANDLES; // all three null
    std::wstring commandLine = argv[3];
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        asWindows ? DETACHED_PROCESS : 0, nullptr, nullptr, &startup, &process))
        return 125;
    DWORD status = 124;
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(_wtoi(argv[1])) * 1000) ==
        WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &status);
    else
        TerminateProcess(process.hProcess, 124);
    const std::string text = consoleText();
    DWORD written = 0;
    WriteFile(result, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return static_cast<int>(status);
}
