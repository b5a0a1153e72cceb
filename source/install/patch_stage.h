// Building a line's staging folder from a patch: what the installed line keeps, and the
// check of what the fetched records unpacked. Synchronously on the calling thread. The live
// folder is only read: kept files are hard-linked (or copied) into the staging folder, never
// moved or opened for writing. Failures are returned with a cause; lines on standard error
// come from the failed calls only.
#pragma once

#include "install/file_list.h"
#include "install/install_outcome.h"
#include "install/patch_plan.h"
#include "zip/zip_stream.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace install {

// Makes `stage` afresh (an earlier staging is discarded) and stages the plan's folders and the
// files it keeps from `lineFolder`: `linked` ones hard-linked (copied where the file system
// refuses a link; same content and mode, so the shared file is never changed), `copied` ones
// copied and given the list's mode. A Folder failure; the caller removes the folder then.
[[nodiscard]] InstallOutcome stageKept(const boost::filesystem::path& lineFolder,
                                       const boost::filesystem::path& stage, const FileList& list,
                                       const PatchPlan& plan);

// After the plan's fetched records were unpacked into `stage` (`unpacked`: the extractor's
// entries, in order): every fetched entry was unpacked once and nothing else, each file has
// the list's size and SHA-256; then the list's modes are set on the fetched files and on
// every folder. A Content failure for an entry that differs, a Folder one for a mode not set.
[[nodiscard]] InstallOutcome checkFetched(const boost::filesystem::path& stage,
                                          const FileList& list, const PatchPlan& plan,
                                          const std::vector<ZipStreamEntry>& unpacked);

} // namespace install
