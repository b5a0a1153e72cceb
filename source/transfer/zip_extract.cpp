#include "transfer/zip_extract.h"

#include "transfer/zip_entry_path.h"
#include "transfer/zip_read_windows.h"
#include "transfer/zip_task.h"

#include "platform/file_open.h"
#include "report/report.h"

#include <boost/filesystem.hpp>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const char* const s_routine = "ExtractZip";

constexpr unsigned long s_folderAttribute = 16; // MS-DOS folder attribute alone

struct UnzCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using Archive = std::unique_ptr<void, UnzCloser>;

TransferResult infoFailure() {
    reportFailed(s_routine, "unzGetCurrentFileInfo");
    return TransferResult::failed(TransferFailure::File, "unzGetCurrentFileInfo");
}

// minizip's own stdio functions, with the file opened through openFile so that any
// path opens; `filename` is the fs::path handed to unzOpen2_64.
voidpf openArchive(voidpf, const void* filename, int) {
    return openFile(*static_cast<const fs::path*>(filename), "rb").release();
}

// Read through cached windows: minizip seeks before every read and jumps between the
// central directory and the entries.
const zlib_filefunc64_def& archiveFunctions() {
    static const zlib_filefunc64_def s_stdio = [] {
        zlib_filefunc64_def functions;
        fill_fopen64_filefunc(&functions);
        functions.zopen64_file = &openArchive;
        return functions;
    }();
    static const zlib_filefunc64_def s_windowed = windowedFileFunctions(s_stdio);
    return s_windowed;
}

Archive openZip(const fs::path& zipPath) {
    zlib_filefunc64_def functions = archiveFunctions();
    return Archive(unzOpen2_64(&zipPath, &functions));
}

// The archive opened a second time, with windows of its own, for the entries' raw data:
// read in large blocks in order, they never push the central directory out of minizip's.
class RawData {
public:
    explicit RawData(const fs::path& zipPath)
        : stream(archiveFunctions().zopen64_file(archiveFunctions().opaque, &zipPath,
                                                 ZLIB_FILEFUNC_MODE_READ |
                                                     ZLIB_FILEFUNC_MODE_EXISTING)) {}
    ~RawData() {
        if (stream)
            archiveFunctions().zclose_file(archiveFunctions().opaque, stream);
    }
    RawData(const RawData&) = delete;
    RawData& operator=(const RawData&) = delete;

    [[nodiscard]] bool read(std::uint64_t position, unsigned char* out, std::size_t size) {
        const zlib_filefunc64_def& f = archiveFunctions();
        return stream && f.zseek64_file(f.opaque, stream, position, ZLIB_FILEFUNC_SEEK_SET) == 0 &&
               f.zread_file(f.opaque, stream, out, static_cast<uLong>(size)) == size;
    }

private:
    voidpf stream;
};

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
        // Saturating: declared sizes are the archive's word, and may be absurd.
        total = info.uncompressed_size > UINT64_MAX - total ? UINT64_MAX
                                                            : total + info.uncompressed_size;
        unzGoToNextFile(zip);
    }
    return true;
}

[[nodiscard]] bool makeFolder(const fs::path& target) {
    boost::system::error_code ec;
    // Makes what is missing; an existing folder is left as it is.
    fs::create_directories(target, ec);
    if (ec)
        report(ReportLevel::Error, s_routine,
               "create_directories <" + target.string() + "> failed.");
    return !ec;
}

// One entry of the second pass. False when the entry was meant to be written and was not;
// `cause` then says why when the entry's own name could not be read.
[[nodiscard]] bool extractEntry(unzFile zip, const std::string& stored, const unz_file_info64& info,
                                InsideResolver& targets, ZipTask& task, std::uint64_t& done,
                                std::uint64_t total, std::string& cause) {
    // Read first, so that both extractors refuse the same archives.
    const std::optional<std::string> name =
        entryPathName(stored, static_cast<std::uint16_t>(info.flag), cause);
    if (!name) {
        reportFailed(s_routine, cause);
        return false;
    }
    if (info.external_fa == s_folderAttribute)
        return true;
    const std::optional<fs::path> target = targets.resolve(*name);
    if (!target) {
        reportFailedOn(s_routine, "path check of entry", *name);
        return false;
    }
    if (!name->empty() && name->back() == '/')
        return makeFolder(*target);
    return task.extract(zip, *name, *target, info, done, total);
}

// The free space of the file system that holds `destination`, which need not exist yet:
// the nearest folder that does is asked. Nothing when it cannot be read.
std::optional<std::uint64_t> freeSpaceFor(const fs::path& destination) {
    boost::system::error_code ec;
    fs::path probe = fs::absolute(destination, ec);
    if (ec)
        return std::nullopt;
    while (!probe.empty() && !fs::exists(probe, ec))
        probe = probe.parent_path();
    const fs::space_info space = fs::space(probe, ec);
    if (ec)
        return std::nullopt;
    return space.available;
}

// Whether `total` bytes fit below `destination` with `keepFree` to spare. Free space that
// cannot be read is not held against the archive: the writes will tell.
[[nodiscard]] TransferResult checkFits(const fs::path& destination, std::uint64_t total,
                                       std::uint64_t keepFree) {
    const std::optional<std::uint64_t> available = freeSpaceFor(destination);
    if (!available || (*available >= keepFree && *available - keepFree >= total))
        return TransferResult();
    reportFailedOn(s_routine, "free space check of", destination.string());
    return TransferResult::failed(TransferFailure::Space,
                                  std::to_string(total) + " bytes declared, " +
                                      std::to_string(*available) + " free below <" +
                                      destination.string() + ">");
}

} // namespace

TransferResult ExtractZip(const fs::path& zipPath, const fs::path& destination,
                          ProgressCallback progress, std::uint64_t keepFreeBytes) {
    Archive zip = openZip(zipPath);
    if (!zip) {
        reportFailed(s_routine, "unzOpen " + zipPath.string());
        return TransferResult::failed(TransferFailure::File,
                                      "cannot read archive <" + zipPath.string() + ">");
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
        reportFailed(s_routine, "unzGetGlobalInfo");
        return TransferResult::failed(TransferFailure::File, "unzGetGlobalInfo");
    }
    const auto count = static_cast<std::uint32_t>(global.number_entry);
    std::vector<char> nameBuffer(260);
    std::uint64_t total = 0;
    if (!sumSizes(zip.get(), count, nameBuffer, total))
        return infoFailure();
    if (TransferResult fits = checkFits(destination, total, keepFreeBytes); !fits)
        return fits;

    unzGoToFirstFile(zip.get());
    std::uint64_t done = 0;
    TransferResult result;
    unz_file_info64 info{};
    std::string name;
    // Absolute once here, so that no entry looks up the current folder.
    boost::system::error_code ec;
    const fs::path absolute = fs::absolute(destination, ec);
    InsideResolver targets = entryTargets(ec ? destination : absolute);
    RawData raw(zipPath);
    ZipTask task(std::move(progress),
                 [&raw](std::uint64_t position, unsigned char* out, std::size_t size) {
                     return raw.read(position, out, size);
                 });
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!readEntry(zip.get(), info, nameBuffer, name))
            return infoFailure();
        std::string cause;
        if (!extractEntry(zip.get(), name, info, targets, task, done, total, cause) && result)
            result = TransferResult::failed(TransferFailure::File,
                                            cause.empty() ? "entry <" + name + "> not written whole"
                                                          : cause);
        unzGoToNextFile(zip.get());
    }
    return result;
}
