// Unpacking a zip archive into a fresh staging folder, synchronously on the calling thread.
#pragma once

#include "install/install_outcome.h"
#include "task/progress.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace install {

// Empties `stage` (made anew; an unfinished earlier staging is discarded), unpacks every
// entry of `zipPath` into it, checks it with checkStaged(stage, executable) and then writes
// its marker holding `markerText` (then swapStep("staged")). Nothing outside `stage` is written. On
// failure (the archive unreadable, a failed entry, a link found, the executable missing, a full
// disk) the staging folder is removed again; the failure's cause is the extraction's, or the
// check that refused, and lines on standard error say more.
[[nodiscard]] InstallOutcome unpackIntoStage(const boost::filesystem::path& zipPath,
                                             const boost::filesystem::path& stage,
                                             const boost::filesystem::path& executable,
                                             const std::string& markerText,
                                             ProgressCallback progress);

// Removes what `stage` holds and makes it anew, empty; `routine` names the lines on standard
// error. A Folder failure when it could not be removed or made.
[[nodiscard]] InstallOutcome freshStage(const boost::filesystem::path& stage, const char* routine);

// Seals a whole staging folder: checkStaged(stage, executable), then its marker holding
// `markerText` (then swapStep("staged")). A Content failure names what was unpacked, as
// `holder` ("the archive"): "<holder> holds no <executable> as a plain file, or a link".
[[nodiscard]] InstallOutcome sealStage(const boost::filesystem::path& stage,
                                       const boost::filesystem::path& executable,
                                       const std::string& markerText, const char* holder);

// Makes `path` and, for a folder, everything below it writable (on Windows: no longer
// read-only), links left alone: Windows refuses to remove or replace a read-only file.
void makeWritable(const boost::filesystem::path& path);

// Removes `folder` and all below it without following links, read-only files too; one
// line on failure.
[[nodiscard]] bool removeTree(const boost::filesystem::path& folder, const char* routine);

} // namespace install
