// Unpacking a zip archive into a folder, synchronously on the calling thread.
#pragma once

#include "transfer/progress.h"
#include "transfer/transfer_result.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>

// Unpacks every entry of `zipPath` below `destination`, reporting uncompressed
// bytes. First the declared sizes of all entries are added up: when they do not fit
// into the free space of the destination's file system with `keepFreeBytes` to spare,
// nothing is unpacked (kind Space). A failure when the archive cannot be read, or when
// any file entry was not written whole (the remaining entries are still tried; an entry
// whose content is not the declared one, longer or shorter, counts as not whole and its
// file is removed); the cause names the first.
TransferResult ExtractZip(const boost::filesystem::path& zipPath,
                          const boost::filesystem::path& destination, ProgressCallback progress,
                          std::uint64_t keepFreeBytes = 0);
