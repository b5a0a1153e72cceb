// What an installed line holds under the names of a release's file list: the content hash
// and permission bits of each file a patch may keep. Synchronously on the calling thread (a
// worker: this reads every candidate file once). Files are opened for reading only.
#pragma once

#include "install/file_list.h"
#include "install/patch_plan.h"
#include "transfer/progress.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>

namespace install {

// For each file entry of `list` that `lineFolder` holds as a regular file of the entry's
// size, reached through no link: its SHA-256 and permission bits, by entry name. Missing
// files, files of another size, links and files that cannot be read are left out (a patch
// fetches them). `progress` gets the bytes hashed so far and the sum of the candidates'
// sizes. Throws std::runtime_error when the hash cannot be computed.
std::map<std::string, InstalledFile> hashInstalled(const boost::filesystem::path& lineFolder,
                                                   const FileList& list,
                                                   const ProgressCallback& progress);

} // namespace install
