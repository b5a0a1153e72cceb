#include "platform/mapped_file.h"

#include "platform/win32/wide.h"

#include <windows.h>

#include <cstdint>

struct MappedFile::View {
    void* address = nullptr;
    std::size_t size = 0;
    ~View() { UnmapViewOfFile(address); }
};

namespace {

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

} // namespace

MappedFile::MappedFile() = default;
MappedFile::~MappedFile() = default;

bool MappedFile::map(const boost::filesystem::path& path) {
    m_view.reset();
    // FILE_SHARE_READ only: nobody may change the file while it is mapped.
    const HandleCloser file{CreateFileW(win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    LARGE_INTEGER size{};
    if (file.handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.handle, &size) ||
        size.QuadPart <= 0 || static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX)
        return false;
    // The view keeps the mapping, and the mapping the file, open once both handles are closed.
    const HandleCloser mapping{
        CreateFileMappingW(file.handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
    if (mapping.handle == nullptr)
        return false;
    void* address = MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0);
    if (address == nullptr)
        return false;
    m_view = std::make_unique<View>();
    m_view->address = address;
    m_view->size = static_cast<std::size_t>(size.QuadPart);
    return true;
}

const void* MappedFile::data() const {
    return m_view ? m_view->address : nullptr;
}

std::size_t MappedFile::size() const {
    return m_view ? m_view->size : 0;
}

void MappedFile::releasePages() const {
    // On pages that are not locked, VirtualUnlock removes them from the working set
    // (and reports ERROR_NOT_LOCKED, which is the expected answer here).
    if (m_view)
        VirtualUnlock(m_view->address, m_view->size);
}
