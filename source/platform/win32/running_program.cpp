#include "platform/running_program.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cwctype>
#include <optional>
#include <string>

namespace {

// Owns one kernel handle.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        if (valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
    }
};

// The volume and file index of `path`: one file whatever path (short name, case, \\?\ form)
// names it. Opened for its attributes only, sharing everything: a running image opens so.
std::optional<FileIdentity> identityOf(const std::wstring& path) {
    const Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The image file of process `id`; empty when it cannot be asked.
std::wstring imageOf(DWORD id) {
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process.valid())
        return std::wstring();
    std::wstring buffer(32768, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, &buffer[0], &size))
        return std::wstring();
    buffer.resize(size);
    return buffer;
}

} // namespace

bool programRunning(const boost::filesystem::path& executable) {
    const std::optional<FileIdentity> wanted = identityOf(win32Path(executable));
    if (!wanted)
        return false;
    const std::wstring name = lowered(executable.filename().wstring());
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid())
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        // Only processes of the same file name are opened and asked for their image.
        if (entry.th32ProcessID == self || lowered(entry.szExeFile) != name)
            continue;
        const std::wstring image = imageOf(entry.th32ProcessID);
        if (!image.empty() && identityOf(win32Path(boost::filesystem::path(image))) == wanted)
            return true;
    }
    return false;
}
