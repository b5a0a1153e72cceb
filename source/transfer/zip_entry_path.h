// Where a zip entry may be written; the one inside check of layout/path_inside.
// Any thread.
#pragma once

#include "layout/path_inside.h"

#include <boost/filesystem/path.hpp>

#include <string>

// Whether the name alone stays inside the folder it is unpacked into: not absolute
// (a leading separator or a drive letter), no NUL byte, no ".." climbing above it.
bool isSafeEntryName(const std::string& name);

// Where the entries of one archive land below `destination`: resolve(name) gives the
// target, or nothing when it leaves `destination` by its name or through a linked
// folder already there. A name naming the folder itself gives `destination`.
InsideResolver entryTargets(const boost::filesystem::path& destination);
