// Holds a file the way Windows programs do that must not lose it (a running program's
// image, a virus scanner): open, sharing reading and writing but not deletion, so that
// neither the file nor a folder above it can be renamed or removed meanwhile.
//   file_holder FILE READY RELEASE
// Writes READY once FILE is held and ends, status 0, once RELEASE exists; status 1 when
// FILE cannot be opened or RELEASE has not come within two minutes, 2 on bad arguments.
// Started as the software's executable with its own path as FILE, it is the software
// still running.
#include <windows.h>

#include <shellapi.h>

namespace {

bool exists(const wchar_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool writeReady(const wchar_t* path) {
    const HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE && CloseHandle(file);
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4)
        return 2;
    const HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE || !writeReady(argv[2]))
        return 1;
    const DWORD deadline = GetTickCount() + 120000;
    while (!exists(argv[3])) {
        if (static_cast<LONG>(GetTickCount() - deadline) > 0)
            return 1;
        Sleep(20);
    }
    CloseHandle(held);
    return 0;
}
