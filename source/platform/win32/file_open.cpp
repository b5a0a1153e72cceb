/*
 * Opens files through Win32 handles and passes them on as C streams, and reads size, times and
 * identity from open ones. Ownership moves in steps: the handle goes to a descriptor, the
 * descriptor to a FILE, and each failure closes only the outermost layer reached. Times are
 * FILETIME counts of 100 ns, shared by openFileFacts, fileTimeNow and fileTimePerSecond, so they
 * must be scaled by the last one before use as seconds.
 */
#include "platform/file_open.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

// Compares the end of the name without regard to case: "Setup.EXE" has the extension ".exe", while
// a name shorter than the extension has none.
bool hasExtension(const std::wstring& name, const wchar_t* extension) {
    const std::size_t length = wcslen(extension);
    return name.size() >= length && _wcsicmp(name.c_str() + name.size() - length, extension) == 0;
}

} // namespace

FileHandle openFile(const boost::filesystem::path& path, const char* mode) {
    // Modes are ASCII; widened character by character.
    const std::string narrow(mode);
    const std::wstring wideMode(narrow.begin(), narrow.end());
    return FileHandle(_wfopen(win32Path(path).c_str(), wideMode.c_str()));
}

FileHandle openOwnFileForAppend(const boost::filesystem::path& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused below.
    HANDLE handle =
        CreateFileW(win32Path(path).c_str(), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FileHandle();
    // Zeroed, so that when the query fails the link test below finds no attribute and errno
    // becomes EINVAL.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        GetFileType(handle) != FILE_TYPE_DISK) {
        const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        CloseHandle(handle);
        // Set after CloseHandle, so the cleanup cannot disturb the reason the caller reads.
        errno = link ? ELOOP : EINVAL;
        return FileHandle();
    }
    // On success the descriptor owns the handle; from here _close releases both, and CloseHandle
    // must no longer be called.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return FileHandle();
    }
    std::FILE* file = _fdopen(fd, "ab");
    if (file == nullptr)
        _close(fd);
    return FileHandle(file);
}

FileHandle openFileNoFollow(const boost::filesystem::path& path) {
    const HANDLE handle =
        CreateFileW(win32Path(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FileHandle();
    // The attributes come from the opened handle, not the path, so swapping the file afterwards
    // cannot change what was examined.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(handle);
        return FileHandle();
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return FileHandle();
    }
    // The stream takes over the descriptor, and with it the handle; a null stream leaves the
    // descriptor to be closed here.
    FileHandle file(_fdopen(fd, "rb"));
    if (!file)
        _close(fd);
    return file;
}

void adviseWholeRead(std::FILE*) {}

bool seekFile(std::FILE* file, std::uint64_t offset) {
    // The range test comes first because the cast would make a larger offset negative.
    return offset <= std::uint64_t(INT64_MAX) &&
           _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool openFileFacts(std::FILE* file, const boost::filesystem::path& path, OpenFileFacts& facts) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return false;
    facts.regular =
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    // The high half counts units of 4 GiB: high 1 and low 5 give 4294967301 bytes. Widening before
    // the shift keeps those bits.
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // As boost::filesystem derives permission bits: read-only, and programs by their name.
    facts.mode = 0444u;
    // A writable "tool.exe" ends as 0444 | 0222 | 0111 = 0777, a read-only "notes.txt" as 0444.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0)
        facts.mode |= 0222u;
    const std::wstring name = path.filename().wstring();
    for (const wchar_t* program : {L".exe", L".com", L".bat", L".cmd"})
        if (hasExtension(name, program))
            facts.mode |= 0111u;
    facts.identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return true;
}

std::int64_t fileTimeNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                     now.dwLowDateTime);
}

std::int64_t fileTimePerSecond() {
    return 10000000; // FILETIME counts 100 ns
}

std::string pathUtf8(const boost::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    // WideCharToMultiByte fails on a length of zero, so an empty path is answered here.
    if (wide.empty())
        return std::string();
    // The first call only measures. With an explicit length no terminator is counted, so the
    // string gets exactly the text's bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size,
                            nullptr, nullptr);
    return text;
}
