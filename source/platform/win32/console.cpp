#include "platform/console.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

bool leadsSomewhere(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// msvcrt gives a stream that started without a handle the descriptor -2, and freopen
// refuses such a stream (Wine's msvcrt does), so the console goes in below the stream:
// onto its descriptor, which the stream is then given.
void pointAt(int consoleDescriptor, std::FILE* stream, int descriptor) {
    if (_dup2(consoleDescriptor, descriptor) != 0)
        return;
    if (stream->_file < 0)
        stream->_file = descriptor;
    std::clearerr(stream);
}

} // namespace

void useParentConsole() {
    const bool output = leadsSomewhere(STD_OUTPUT_HANDLE);
    const bool error = leadsSomewhere(STD_ERROR_HANDLE);
    if (output && error)
        return;
    // Windows starts a GUI program without a console; Wine may hand it its parent's
    // (attaching again then fails with ERROR_ACCESS_DENIED).
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return;
    SetConsoleCtrlHandler(nullptr, TRUE);
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(console);
        return;
    }
    if (!output)
        pointAt(descriptor, stdout, 1);
    if (!error)
        pointAt(descriptor, stderr, 2);
    _close(descriptor);
}
