#include "transfer/download_path.h"

#include <algorithm>

bool isFolderDestination(const std::string& destination) {
    return !destination.empty() && (destination.back() == '/' || destination.back() == '\\');
}

std::string fileNameFromUrl(const std::string& url) {
    const std::string address = url.substr(0, url.find('?'));
    const std::string::size_type slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string downloadFilePath(const std::string& url, const std::string& destination) {
    return isFolderDestination(destination) ? destination + fileNameFromUrl(url) : destination;
}

bool isSafeFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f;
    });
}
