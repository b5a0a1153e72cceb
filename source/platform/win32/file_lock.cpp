#include "platform/file_lock.h"

#include <windows.h>

#include <string>

namespace {

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
    LocalFree(text);
    return message;
}

} // namespace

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

FileLockResult FileLock::tryTake(const std::string& path, std::string& reason) {
    if (m_handle)
        return FileLockResult::Taken;
    auto handle = std::make_unique<Handle>();
    // No SECURITY_ATTRIBUTES: the handle is not inheritable, so started programs lack it.
    handle->file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
        reason = systemMessage(GetLastError());
        return FileLockResult::Failed;
    }
    OVERLAPPED at{};
    if (!LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
            return FileLockResult::Busy;
        reason = systemMessage(code);
        return FileLockResult::Failed;
    }
    m_handle = std::move(handle);
    return FileLockResult::Taken;
}
