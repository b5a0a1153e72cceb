#include "transfer/zip_entry_path.h"

#include <boost/filesystem/path.hpp>

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool hasDriveLetter(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

} // namespace

bool isSafeEntryName(const std::string& name) {
    if (name.find('\0') != std::string::npos || hasDriveLetter(name))
        return false;
    if (!name.empty() && isSeparator(name.front()))
        return false;
    int depth = 0;
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

std::string joinEntryPath(const std::string& destination, const std::string& name) {
    if (name.empty())
        return destination;
    return (boost::filesystem::path(destination) / name).string();
}
