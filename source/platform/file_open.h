// Opening files by path, the one way portable code opens a file. Any thread;
// failures are returned (a null handle, errno set), never thrown. Paths are
// passed whole: on Windows the path's wide form is used, so any name opens.
#pragma once

#include <boost/filesystem/path.hpp>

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

// The path as UTF-8 text, for libraries that take narrow names as UTF-8 (ImGui).
std::string pathUtf8(const boost::filesystem::path& path);
