// Opening files by path, the one way portable code opens a file. Any thread;
// failures are returned (a null handle, errno set), never thrown. Paths are
// passed whole: on Windows the path's wide form is used, so any name opens.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// Closes on scope exit; release() and fclose yourself to check the close.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen's modes ("rb", "wb", "r+", ...); null when the file cannot be opened.
[[nodiscard]] FileHandle openFile(const boost::filesystem::path& path, const char* mode);

// Appending to a file of the launcher's own folder (the log): opened for appending, made
// when missing, never through a link (a symbolic link or, on Windows, any reparse point)
// and only when it is a regular file; null otherwise (errno ELOOP for a link, EINVAL for
// anything else that is no regular file).
[[nodiscard]] FileHandle openOwnFileForAppend(const boost::filesystem::path& path);

// Opens `path` for reading in binary mode unless its last component is a symbolic link (or
// another reparse point on Windows): null then, as when it cannot be opened.
[[nodiscard]] FileHandle openFileNoFollow(const boost::filesystem::path& path);

// Tells the system that `file` is about to be read whole, so that it may start reading it
// ahead at once (POSIX_FADV_WILLNEED; nothing on Windows, which reads ahead by itself).
void adviseWholeRead(std::FILE* file);

// Moves `file` to byte `offset` from its start, past 2 GiB too; false when it cannot.
[[nodiscard]] bool seekFile(std::FILE* file, std::uint64_t offset);

// What an open file is, read from its handle (no second look-up by name).
struct OpenFileFacts {
    bool regular = false;
    std::uint64_t size = 0;
    unsigned mode = 0;          // permission bits, as boost::filesystem reports them
    std::int64_t modified = 0;  // last write, in the system's finest unit: compare only
    std::uint64_t identity = 0; // of the file on its volume (inode, file index): compare only
};

// The facts of `file`, opened from `path` (Windows derives the execute bits from its
// name); false when the system cannot tell.
[[nodiscard]] bool openFileFacts(std::FILE* file, const boost::filesystem::path& path,
                                 OpenFileFacts& facts);

// The system's clock in the unit of OpenFileFacts::modified, and that unit's count per second.
std::int64_t fileTimeNow();
std::int64_t fileTimePerSecond();

// The path as UTF-8 text, for libraries that take narrow names as UTF-8 (ImGui).
std::string pathUtf8(const boost::filesystem::path& path);
