// Unpacking a downloaded zip archive into a folder, synchronously on the calling thread,
// with the streaming extractor (zip_stream.h) that unpacks downloads as they arrive: the
// same names, sizes, CRCs and central directory checks either way.
#pragma once

#include "task/progress.h"
#include "task/transfer_result.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>

// Unpacks every entry of `zipPath` below `destination` (made when missing; entries must
// not exist there yet), reporting (uncompressed bytes written, their total). First the
// central directory is read and the real sizes of all entries added up: when they do not
// fit into the free space of the destination's file system with `keepFreeBytes` to spare,
// nothing is unpacked (kind Space). Data before the archive's first entry (a stub) is
// skipped as its central directory says. Any failure (an archive that cannot be read,
// damaged, refused or not written whole) ends the unpacking (kind File; Space for a full
// disk); the cause names it, and the caller removes what was unpacked.
TransferResult ExtractZip(const boost::filesystem::path& zipPath,
                          const boost::filesystem::path& destination, ProgressCallback progress,
                          std::uint64_t keepFreeBytes = 0);
