/*
 * Collects archive entries in memory and writes them out through minizip in the order they were
 * added. The adding methods return the builder, so calls can be chained, and nothing touches the
 * disk before write(). Writing leaves the entries in place, so one builder can produce several
 * archives. damage() needs no builder: it asks minizip where an entry's data starts in a finished
 * archive, then overwrites bytes there with plain file access.
 */
#include "support/zip_builder.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace test_support {

namespace {

constexpr unsigned long s_versionNeeded = 20;
constexpr unsigned long s_hostUnix = 3;
constexpr unsigned long s_utf8NameFlag = 1ul << 11;

struct ZipCloser {
    void operator()(zipFile zip) const { zipClose(zip, nullptr); }
};
struct UnzCloser {
    void operator()(unzFile unz) const { unzClose(unz); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

zip_fileinfo fileInfo(const ZipEntryOptions& options) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = static_cast<uInt>(options.time.year);
    // minizip counts months from 0, so January, 1 in ZipTime, is stored as 0.
    info.tmz_date.tm_mon = static_cast<uInt>(options.time.month - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(options.time.day);
    info.tmz_date.tm_hour = static_cast<uInt>(options.time.hour);
    info.tmz_date.tm_min = static_cast<uInt>(options.time.minute);
    info.tmz_date.tm_sec = static_cast<uInt>(options.time.second);
    info.external_fa = options.externalAttributes;
    return info;
}

void addEntry(zipFile zip, const std::string& name, const std::string& content,
              const ZipEntryOptions& options) {
    const zip_fileinfo info = fileInfo(options);
    // The host goes in the high byte and the version in the low one: for Unix 3 << 8 | 20 =
    // 0x0314, otherwise 0x0014.
    const unsigned long madeBy = (options.madeByUnix ? s_hostUnix << 8 : 0) | s_versionNeeded;
    const int method = options.deflate ? Z_DEFLATED : 0;
    // Negative window bits make zlib emit raw deflate data without its own header, as the zip
    // format requires.
    if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, madeBy,
                                options.utf8Name ? s_utf8NameFlag : 0, 0) != ZIP_OK)
        throw std::runtime_error("zipOpenNewFileInZip4_64 " + name);
    // Empty content skips the write, but the entry is still opened and closed and so exists with
    // length 0.
    if (!content.empty() &&
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) != ZIP_OK)
        throw std::runtime_error("zipWriteInFileInZip " + name);
    if (zipCloseFileInZip(zip) != ZIP_OK)
        throw std::runtime_error("zipCloseFileInZip " + name);
}

} // namespace

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& content,
                             const ZipEntryOptions& options) {
    m_entries.push_back({name, content, options});
    return *this;
}

ZipBuilder& ZipBuilder::unixFile(const std::string& name, const std::string& content,
                                 unsigned mode) {
    ZipEntryOptions options;
    options.madeByUnix = true;
    // The mask drops any file-type bits in `mode`. For 0755 the result is 0100755, or 0x81ED,
    // shifted to 0x81ED0000; the cast to unsigned keeps that shift from overflowing an int.
    options.externalAttributes = static_cast<std::uint32_t>(S_IFREG | (mode & 07777)) << 16;
    return file(name, content, options);
}

ZipBuilder& ZipBuilder::folder(const std::string& name, const ZipEntryOptions& options) {
    // The empty check must come first, as back() on an empty string is undefined.
    const bool slash = !name.empty() && name.back() == '/';
    m_entries.push_back({slash ? name : name + "/", std::string(), options});
    return *this;
}

void ZipBuilder::write(const std::string& zipPath) const {
    std::unique_ptr<void, ZipCloser> zip(zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE));
    if (!zip)
        throw std::runtime_error("zipOpen64 " + zipPath);
    for (const Entry& entry : m_entries)
        addEntry(zip.get(), entry.name, entry.content, entry.options);
    // Released from the guard so that the archive is closed once and a failing close is reported;
    // the guard closes it only when an entry throws.
    if (zipClose(zip.release(), nullptr) != ZIP_OK)
        throw std::runtime_error("zipClose " + zipPath);
}

void ZipBuilder::damage(const std::string& zipPath, const std::string& name, std::int64_t offset,
                        const std::string& bytes) {
    ZPOS64_T position = 0;
    {
        std::unique_ptr<void, UnzCloser> unz(unzOpen64(zipPath.c_str()));
        // The 1 asks for a case-sensitive match. The entry has to be open before its data position
        // can be read.
        if (!unz || unzLocateFile(unz.get(), name.c_str(), 1) != UNZ_OK ||
            unzOpenCurrentFile(unz.get()) != UNZ_OK)
            throw std::runtime_error("cannot find entry " + name + " in " + zipPath);
        // Added as signed numbers so that a negative offset works: data at 45 with offset -4 gives
        // 41.
        position = static_cast<ZPOS64_T>(
            static_cast<std::int64_t>(unzGetCurrentFileZStreamPos64(unz.get())) + offset);
        unzCloseCurrentFile(unz.get());
    }
    // "r+b" overwrites in place; a mode starting with "w" would empty the archive first.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(zipPath.c_str(), "r+b"));
    if (!file || fseeko(file.get(), static_cast<off_t>(position), SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0)
        throw std::runtime_error("cannot damage " + zipPath);
}

} // namespace test_support
