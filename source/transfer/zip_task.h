// One file entry of an open zip archive written to disk; used by ExtractZip on its own
// thread. Failures print one "Error[ZipTask::...]: ..." line and are returned, never thrown.
#pragma once

#include "transfer/progress.h"

#include <boost/filesystem/path.hpp>
#include <minizip/unzip.h>

#include <cstdint>
#include <string>

class ZipTask {
public:
    explicit ZipTask(ProgressCallback progressCallback) : progress(std::move(progressCallback)) {}

    // Unpacks the archive's current entry `name` into `target` (its parent folder made when
    // missing), then gives the file the entry's time and, for an entry made on Unix, its
    // permission bits. False when the file was not written whole.
    [[nodiscard]] bool extract(unzFile zip, const std::string& name,
                               const boost::filesystem::path& target, const unz_file_info64& info,
                               std::uint64_t& done, std::uint64_t total);

    // Decodes the current entry into `targetPath` in blocks of up to 128 KiB, adding each
    // block to `done` and reporting (done, total). 0 on success; otherwise minizip's error, or
    // -1 when the file could not be opened or written or the content is not the declared one
    // (its size or CRC; nothing past the declared size is written). A file that was not
    // written whole is removed again.
    [[nodiscard]] int decode(unzFile zip, const boost::filesystem::path& targetPath,
                             const unz_file_info64& info, std::uint64_t& done, std::uint64_t total);

    ProgressCallback progress;
};
