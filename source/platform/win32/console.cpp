#include "platform/console.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <algorithm>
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

void writeText(std::FILE* stream, const std::string& text) {
    const int descriptor = _fileno(stream);
    const HANDLE handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))
                                          : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    std::fflush(stream); // anything written to the stream before stays in order
    const std::wstring wide = toWide(text);
    DWORD written = 0;
    for (std::size_t at = 0; at < wide.size(); at += written) {
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
        if (!WriteConsoleW(handle, wide.data() + at, count, &written, nullptr) || written == 0)
            return;
    }
}
