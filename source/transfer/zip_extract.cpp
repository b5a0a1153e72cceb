#include "transfer/zip_extract.h"

#include "transfer/zip_entry_path.h"
#include "transfer/zip_task.h"

#include <boost/filesystem.hpp>
#include <minizip/unzip.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr unsigned long s_folderAttribute = 16; // MS-DOS folder attribute alone

struct UnzCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using Archive = std::unique_ptr<void, UnzCloser>;

void reportInfoFailure() {
    std::fprintf(stderr, "Error[ExtractZip]: unzGetCurrentFileInfo failed.\n");
}

// Reads the current entry's information and its name at the length the archive stores.
[[nodiscard]] bool readEntry(unzFile zip, unz_file_info64& info, std::vector<char>& buffer,
                             std::string& name) {
    if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return false;
    if (info.size_filename >= buffer.size()) {
        buffer.resize(info.size_filename + 1);
        if (unzGetCurrentFileInfo64(zip, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return false;
    }
    name.assign(buffer.data(), info.size_filename);
    return true;
}

[[nodiscard]] bool sumSizes(unzFile zip, std::uint32_t count, std::vector<char>& buffer,
                            std::uint64_t& total) {
    unz_file_info64 info{};
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!readEntry(zip, info, buffer, name))
            return false;
        total += info.uncompressed_size;
        unzGoToNextFile(zip);
    }
    return true;
}

[[nodiscard]] bool makeFolder(const std::string& target) {
    boost::system::error_code ec;
    // Makes what is missing; an existing folder is left as it is.
    boost::filesystem::create_directories(target, ec);
    if (ec)
        std::fprintf(stderr, "Error[ExtractZip]: create_directories <%s> failed.\n",
                     target.c_str());
    return !ec;
}

// One entry of the second pass. False when the entry was meant to be written and was not.
[[nodiscard]] bool extractEntry(unzFile zip, const std::string& name, const unz_file_info64& info,
                                const std::string& destination, const ProgressCallback& progress,
                                std::uint64_t& done, std::uint64_t total) {
    if (info.external_fa == s_folderAttribute)
        return true;
    if (!isSafeEntryName(name)) {
        std::fprintf(stderr, "Error[ExtractZip]: path check of entry <%s> failed.\n", name.c_str());
        return false;
    }
    const std::string target = joinEntryPath(destination, name);
    if (!name.empty() && name.back() == '/')
        return makeFolder(target);
    ZipTask task(progress);
    return task.extract(zip, name, target, info, done, total);
}

} // namespace

bool ExtractZip(const std::string& zipPath, const std::string& destination,
                ProgressCallback progress) {
    Archive zip(unzOpen64(zipPath.c_str()));
    if (!zip) {
        std::fprintf(stderr, "Error[ExtractZip]: unzOpen %s failed.\n", zipPath.c_str());
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        std::fprintf(stderr, "Error[ExtractZip]: unzGetGlobalInfo failed.\n");
        return false;
    }
    const auto count = static_cast<std::uint32_t>(global.number_entry);
    std::vector<char> nameBuffer(260);
    std::uint64_t total = 0;
    if (!sumSizes(zip.get(), count, nameBuffer, total)) {
        reportInfoFailure();
        return false;
    }

    unzGoToFirstFile(zip.get());
    std::uint64_t done = 0;
    bool whole = true;
    unz_file_info64 info{};
    std::string name;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!readEntry(zip.get(), info, nameBuffer, name)) {
            reportInfoFailure();
            return false;
        }
        if (!extractEntry(zip.get(), name, info, destination, progress, done, total))
            whole = false;
        unzGoToNextFile(zip.get());
    }
    return whole;
}
