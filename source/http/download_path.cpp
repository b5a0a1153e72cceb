#include "http/download_path.h"

#include "layout/path_inside.h"

#include <algorithm>

std::string fileNameFromUrl(const std::string& url) {
    const std::string address = url.substr(0, url.find('?'));
    const std::string::size_type slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

bool isSafeFileName(const std::string& name) {
    // A colon names a drive or a stream on Windows; control characters misname the file.
    const bool plainCharacters = std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == ':' || byte < 0x20 || byte == 0x7f;
    });
    return plainCharacters && isPlainName(name);
}

std::optional<boost::filesystem::path> downloadFilePath(const DownloadRequest& request) {
    if (!request.file.empty())
        return request.file;
    const std::string name = fileNameFromUrl(request.url);
    if (!isSafeFileName(name))
        return std::nullopt;
    return request.folder / name;
}
