#include "launcher/install_id.h"

#include "platform/file_open.h"
#include "platform/file_replace.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <random>

namespace fs = boost::filesystem;

namespace {

constexpr std::size_t s_maxIdLength = 128;

bool readId(const fs::path& path, std::string& id) {
    FileHandle in = openFile(path, "rb");
    if (!in)
        return false;
    char buffer[s_maxIdLength + 3];
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, in.get());
    std::string text(buffer, count);
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos && count == sizeof buffer)
        return false;
    text.resize(std::min(end, text.size()));
    if (text.empty() || text.size() > s_maxIdLength)
        return false;
    for (const char c : text)
        if (c <= ' ' || c > '~')
            return false;
    id = text;
    return true;
}

std::string randomId() {
    std::random_device device;
    static const char s_hex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = device();
        for (int j = 0; j < 8; ++j, word >>= 4)
            id += s_hex[word & 15];
    }
    return id;
}

bool writeId(const fs::path& path, const std::string& id, std::string& warning) {
    fs::path temp = path;
    temp += "." + fs::unique_path("%%%%%%%%").string() + ".tmp";
    std::FILE* file = openFile(temp, "wb").release();
    if (file == nullptr) {
        warning = "cannot open <" + temp.string() + ">";
        return false;
    }
    const std::string text = id + "\n";
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    std::string reason;
    boost::system::error_code ec;
    if (std::fclose(file) != 0 || !written || !syncFile(temp, reason) ||
        !replaceFile(temp, path, reason)) {
        fs::remove(temp, ec);
        warning =
            "writing <" + path.string() + "> failed" + (reason.empty() ? "" : " (" + reason + ")");
        return false;
    }
    return true;
}

} // namespace

std::string loadOrMakeInstallId(const fs::path& path, std::string& warning) {
    std::string id;
    if (readId(path, id))
        return id;
    id = randomId();
    (void)writeId(path, id, warning);
    return id;
}
