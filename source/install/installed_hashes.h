// What an installed line holds under the names of a release's file list: the content hash
// and permission bits of each file a patch may keep. Called on a worker; the files are
// hashed on a small pool of threads that ends before the call returns. Files are opened
// for reading only, each once; their size, mode and time come from the open handle.
#pragma once

#include "install/file_list.h"
#include "install/patch_plan.h"
#include "task/progress.h"

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>

namespace install {

// For each file entry of `list` that `lineFolder` holds as a regular file of the entry's
// size, reached through no link: its SHA-256 and permission bits, by entry name. Missing
// files, files of another size, links and files that cannot be read are left out (a patch
// fetches them).
//
// `cacheFile` keeps the digests found, by size, modification time and file identity (inode,
// file index): a file whose three match its record is not read again. A file put in place
// of another (a patch's fetched entries, an install from the whole zip) is a new identity
// and is read, even with the old one's size and time; one rewritten in place without its
// size or time moving is taken as unchanged (as by rsync and make). Records are written
// only of files whose time lies a few seconds before the hashing began, so a change in the
// same clock tick as the hashing is not missed. The file is replaced in one step; a missing
// or damaged one only costs the shortcut. An empty path turns the cache off.
//
// `progress` gets the bytes hashed so far and the sum of the sizes of the files to read
// (called on the pool's threads, one call at a time). Throws std::runtime_error when the
// hash cannot be computed, or what `progress` throws.
std::map<std::string, InstalledFile> hashInstalled(const boost::filesystem::path& lineFolder,
                                                   const FileList& list,
                                                   const boost::filesystem::path& cacheFile,
                                                   const ProgressCallback& progress);

// Where the cache of the line folder `lineFolder` is kept, in the downloads folder.
boost::filesystem::path hashCacheFile(const boost::filesystem::path& downloads,
                                      const boost::filesystem::path& lineFolder);

// The threads of the pool: the core count, at least 2 and at most 4.
unsigned hashingThreads();

} // namespace install
