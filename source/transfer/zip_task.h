// One file entry of an open zip archive written to disk; used by ExtractZip on its own
// thread. Failures print one "Error[ZipTask::...]: ..." line and are returned, never thrown.
#pragma once

#include "transfer/progress.h"

#include <boost/filesystem/path.hpp>
#include <minizip/unzip.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class EntryDecoder;

// Reads exactly `size` bytes of the archive from `position` into `out`; false when it
// cannot (a read error, the archive ends first).
using ArchiveReader =
    std::function<bool(std::uint64_t position, unsigned char* out, std::size_t size)>;

// One task serves all entries of an archive in turn: its blocks, zlib's state and the last
// entry time converted are kept from one entry to the next.
class ZipTask {
public:
    // Entries' raw data are read through `archive` (opened apart from minizip's stream):
    // minizip's raw reading copies byte by byte and sums a CRC of the compressed bytes.
    ZipTask(ProgressCallback progressCallback, ArchiveReader archive);
    ~ZipTask();
    ZipTask(const ZipTask&) = delete;
    ZipTask& operator=(const ZipTask&) = delete;

    // Unpacks the archive's current entry `name` into `target` (its parent folder made when
    // missing), then gives the file the entry's time and, for an entry made on Unix, its
    // permission bits. False when the file was not written whole.
    [[nodiscard]] bool extract(unzFile zip, const std::string& name,
                               const boost::filesystem::path& target, const unz_file_info64& info,
                               std::uint64_t& done, std::uint64_t total);

    // Decodes the current entry into `targetPath` in blocks of up to 128 KiB, adding each
    // block to `done` and reporting (done, total). 0 on success; otherwise minizip's error
    // (UNZ_ERRNO when the raw data cannot be read), or -1 when the file could not be opened
    // or written or the content is not the declared one (its size or CRC; nothing past the
    // declared size is written). A file that was not written whole is removed again.
    [[nodiscard]] int decode(unzFile zip, const boost::filesystem::path& targetPath,
                             const unz_file_info64& info, std::uint64_t& done, std::uint64_t total);

    ProgressCallback progress;

private:
    ArchiveReader archive;
    std::unique_ptr<char[]> storage;       // the read block, then the file stream's buffer
    std::unique_ptr<EntryDecoder> decoder; // made for the first entry, restarted for the next
    std::optional<std::pair<tm_unz, std::time_t>> lastTime; // mktime stats the zone per call
    [[nodiscard]] std::time_t entryTime(const tm_unz& date);
    void applyFileAttributes(const boost::filesystem::path& target, const unz_file_info64& info);
};
