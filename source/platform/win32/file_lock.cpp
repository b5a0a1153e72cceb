/*
 * Holds an exclusive lock on a file for as long as the FileLock keeps its Handle. tryTake stores
 * the Handle only after the lock is won, so held() follows directly from m_handle. A lock held
 * elsewhere also counts as a successful outcome, so callers must ask held() to learn who has it.
 */
#include "platform/file_lock.h"

#include "platform/win32/system_message.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <string>

struct FileLock::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file); // closing the handle releases its locked range
    }
};

FileLock::FileLock() = default;
FileLock::~FileLock() = default;

bool FileLock::held() const {
    return m_handle != nullptr;
}

SystemOutcome FileLock::tryTake(const boost::filesystem::path& path) {
    // Taking a lock already held changes nothing, and the path is not looked at.
    if (m_handle)
        return {};
    // Until the move at the end this local owns the file, so every early return closes it.
    auto handle = std::make_unique<Handle>();
    // No SECURITY_ATTRIBUTES: the handle is not inheritable, so started programs lack it.
    handle->file =
        CreateFileW(win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE)
        return SystemOutcome::failure(systemMessage(GetLastError()));
    // A link opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) is refused, never followed.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle->file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return SystemOutcome::failure("not a regular file");
    // The zeroed OVERLAPPED puts the locked range at offset 0, one byte long. Windows allows
    // locking past the end, so an empty file works too.
    OVERLAPPED at{};
    if (!LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
            return {}; // another holder has it
        return SystemOutcome::failure(systemMessage(code));
    }
    m_handle = std::move(handle);
    return {};
}
