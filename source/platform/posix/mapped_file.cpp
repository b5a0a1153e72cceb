#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct MappedFile::View {
    void* address = nullptr;
    std::size_t size = 0;
    ~View() { munmap(address, size); }
};

MappedFile::MappedFile() = default;
MappedFile::~MappedFile() = default;

bool MappedFile::map(const boost::filesystem::path& path) {
    m_view.reset();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    void* address = MAP_FAILED;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        address =
            mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd); // the mapping keeps the file open
    if (address == MAP_FAILED)
        return false;
    m_view = std::make_unique<View>();
    m_view->address = address;
    m_view->size = static_cast<std::size_t>(info.st_size);
    return true;
}

const void* MappedFile::data() const {
    return m_view ? m_view->address : nullptr;
}

std::size_t MappedFile::size() const {
    return m_view ? m_view->size : 0;
}

void MappedFile::releasePages() const {
    // The mapping is private and read-only, so it holds no page of its own that
    // dropping could lose: each page is read from the file again when touched.
    if (m_view)
        madvise(m_view->address, m_view->size, MADV_DONTNEED);
}
