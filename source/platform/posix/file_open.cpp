#include "platform/file_open.h"

FileHandle openFile(const boost::filesystem::path& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode));
}

std::string pathUtf8(const boost::filesystem::path& path) {
    return path.string();
}
