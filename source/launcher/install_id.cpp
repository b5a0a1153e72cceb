/*
 * Reads an install id from its file or, when that gives no valid one, makes a random id and stores
 * it. readId leaves its output untouched on failure, and a failed write still returns the new id
 * together with the reason.
 */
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
    // Room for 128 characters, CR LF and one byte more. A full buffer of 131 bytes without a line
    // end therefore means a first line that is too long.
    char buffer[s_maxIdLength + 3];
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, in.get());
    std::string text(buffer, count);
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos && count == sizeof buffer)
        return false;
    // Without a line end, end is npos and the minimum keeps the whole text.
    text.resize(std::min(end, text.size()));
    if (text.empty() || text.size() > s_maxIdLength)
        return false;
    // Bytes above 127 fail either way: as negative values where char is signed, as values above
    // '~' where it is not.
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
    // Four words of eight digits give 32, lowest digit first: 0x1234abcd becomes "dcba4321".
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = device();
        for (int j = 0; j < 8; ++j, word >>= 4)
            id += s_hex[word & 15];
    }
    return id;
}

Outcome<InstallIdFault> writeId(const fs::path& path, const std::string& id) {
    using Stored = Outcome<InstallIdFault>;
    fs::path temp = path;
    // The temporary file lies beside the final one, and its random part keeps two launchers
    // writing at once from sharing it.
    temp += "." + fs::unique_path("%%%%%%%%").string() + ".tmp";
    std::FILE* file = openFile(temp, "wb").release();
    if (file == nullptr)
        return Stored::failure(InstallIdFault::NotStored, "cannot open <" + temp.string() + ">");
    const std::string text = id + "\n";
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    SystemOutcome stored = SystemOutcome::failure(""); // a failed write has no system reason
    // fclose stands first so that the file is closed even after a failed write; it can also report
    // a write error of its own. The sync comes before the replacement, so path is not switched to
    // a file whose sync failed.
    if (std::fclose(file) == 0 && written) {
        stored = syncFile(temp);
        if (stored)
            stored = replaceFile(temp, path);
    }
    if (!stored) {
        boost::system::error_code ec;
        fs::remove(temp, ec);
        const std::string& reason = stored.reason();
        return Stored::failure(InstallIdFault::NotStored,
                               "writing <" + path.string() + "> failed" +
                                   (reason.empty() ? "" : " (" + reason + ")"));
    }
    return {};
}

} // namespace

InstallId loadOrMakeInstallId(const fs::path& path) {
    InstallId made;
    if (readId(path, made.id))
        return made;
    made.id = randomId();
    made.stored = writeId(path, made.id);
    return made;
}
