// Moving a file over another in one step, and flushing what was written to the disk.
// Callable from any thread; failures are returned with the system's reason, never thrown.
#pragma once

#include "platform/system_outcome.h"

#include <boost/filesystem/path.hpp>

// Renames `from` to `to` on the same file system, replacing a file already at `to` in one
// step: a reader sees the old file or the new one, never none (rename on POSIX,
// MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows).
[[nodiscard]] SystemOutcome replaceFile(const boost::filesystem::path& from,
                                        const boost::filesystem::path& to);

// Flushes the contents of the file at `path` to the disk.
[[nodiscard]] SystemOutcome syncFile(const boost::filesystem::path& path);

// Flushes the entries of the folder at `path` (names made or renamed in it) to the disk.
// Windows keeps names in its file system journal and needs nothing here.
[[nodiscard]] SystemOutcome syncFolder(const boost::filesystem::path& path);
