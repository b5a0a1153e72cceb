// Unpacking a zip archive into a fresh staging folder, synchronously on the calling thread.
#pragma once

#include "task/progress.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace install {

// Empties `stage` (made anew; an unfinished earlier staging is discarded), unpacks every
// entry of `zipPath` into it, checks it with checkStaged(stage, executable) and then writes
// its marker holding `markerText` (then swapStep("staged")). Nothing outside `stage` is written. On
// failure (the archive unreadable, a failed entry, a link found, the executable missing, a full
// disk) the staging folder is removed again and the result is false; lines on standard error say
// why.
[[nodiscard]] bool unpackIntoStage(const boost::filesystem::path& zipPath,
                                   const boost::filesystem::path& stage,
                                   const boost::filesystem::path& executable,
                                   const std::string& markerText, ProgressCallback progress);
// The same, saying in `cause` why it failed: the extraction's cause, or the check that refused.
[[nodiscard]] bool unpackIntoStage(const boost::filesystem::path& zipPath,
                                   const boost::filesystem::path& stage,
                                   const boost::filesystem::path& executable,
                                   const std::string& markerText, ProgressCallback progress,
                                   std::string& cause);

// Makes `path` and, for a folder, everything below it writable (on Windows: no longer
// read-only), links left alone: Windows refuses to remove or replace a read-only file.
void makeWritable(const boost::filesystem::path& path);

// Removes `folder` and all below it without following links, read-only files too; one
// line on failure.
[[nodiscard]] bool removeTree(const boost::filesystem::path& folder, const char* routine);

} // namespace install
