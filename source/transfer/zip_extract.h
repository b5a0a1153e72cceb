// Unpacking a zip archive into a folder, synchronously on the calling thread.
#pragma once

#include "transfer/progress.h"

#include <string>

// Unpacks every entry of `zipPath` below `destination`, reporting uncompressed
// bytes. False when the archive cannot be read, or when any file entry was not
// written whole; the remaining entries are still tried.
[[nodiscard]] bool ExtractZip(const std::string& zipPath, const std::string& destination,
                              ProgressCallback progress);
