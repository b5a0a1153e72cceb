// A file mapped read-only into memory whole. Its pages are read from the file as
// they are first touched and belong to the system's file cache, so a large file
// of which little is used (a font) costs little memory. Any thread; failures are
// returned, never thrown. The file must not be changed while it is mapped.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

class MappedFile {
public:
    MappedFile();
    ~MappedFile(); // unmaps
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole of `path`, replacing any earlier mapping. False, and empty,
    // when the file cannot be opened or mapped or holds nothing.
    [[nodiscard]] bool map(const boost::filesystem::path& path);

    // The file's bytes, read-only (writing to them faults); null when empty.
    const void* data() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // Gives the pages read so far back to the system (they stay in its file
    // cache); the bytes stay readable, and the next read of a page maps it again.
    // The mapping stays as it is: for a file read once in a while (a font), so
    // that the process does not keep holding what it read.
    void releasePages() const;

private:
    struct View;
    std::unique_ptr<View> m_view;
};
