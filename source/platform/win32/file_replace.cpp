/*
 * Moves a file over another and flushes files to disk, reporting failures with the system's
 * message. replaceFile tries the move, and only when a read-only target explains the refusal
 * clears that attribute and tries once more.
 */
#include "platform/file_replace.h"

#include "platform/win32/system_message.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <string>

namespace {

[[nodiscard]] SystemOutcome systemError(DWORD code) {
    return SystemOutcome::failure(systemMessage(code));
}

} // namespace

SystemOutcome replaceFile(const boost::filesystem::path& from, const boost::filesystem::path& to) {
    // WRITE_THROUGH: the call returns once the move is on the disk.
    const auto move = [&] {
        return MoveFileExW(win32Path(from).c_str(), win32Path(to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    };
    if (move())
        return {};
    // Saved at once, since the attribute query that follows may replace the last error.
    DWORD error = GetLastError();
    // Windows refuses to replace a read-only file: the target loses the attribute first.
    const DWORD attributes = GetFileAttributesW(win32Path(to).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass the read-only test, so it is
    // excluded first.
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetFileAttributesW(win32Path(to).c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        if (move())
            return {};
        error = GetLastError();
    }
    return systemError(error);
}

SystemOutcome syncFile(const boost::filesystem::path& path) {
    // FlushFileBuffers needs a handle with write access, so a read-only file fails here at the
    // open.
    const HANDLE file = CreateFileW(win32Path(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return systemError(GetLastError());
    // The error code is read before CloseHandle can change it.
    const SystemOutcome flushed =
        FlushFileBuffers(file) != 0 ? SystemOutcome() : systemError(GetLastError());
    CloseHandle(file);
    return flushed;
}

// Does no work and reports success for whatever path is given.
SystemOutcome syncFolder(const boost::filesystem::path&) {
    return {};
}
