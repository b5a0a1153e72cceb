// Unpacking a zip archive into a folder, synchronously on the calling thread.
#pragma once

#include "transfer/progress.h"
#include "transfer/transfer_result.h"

#include <boost/filesystem/path.hpp>

// Unpacks every entry of `zipPath` below `destination`, reporting uncompressed
// bytes. A failure when the archive cannot be read, or when any file entry was not
// written whole (the remaining entries are still tried); the cause names the first.
TransferResult ExtractZip(const boost::filesystem::path& zipPath,
                          const boost::filesystem::path& destination, ProgressCallback progress);
