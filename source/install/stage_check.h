// Checks of a staging folder before it may replace a live install. Callable from any
// thread; each failure prints one "Error[checkStaged]: ..." line.
#pragma once

#include <boost/filesystem/path.hpp>

namespace install {

// True when no component of `target` below `root` (root itself excluded, `target`
// included when it exists) is a symbolic link, so that writing `target` cannot leave `root`.
// Components that do not exist yet count as no link. `target` must lie below `root`.
[[nodiscard]] bool noLinkBelow(const boost::filesystem::path& root,
                               const boost::filesystem::path& target);

// True when `stage` is a folder that holds no symbolic link anywhere below it and holds
// `executable` (relative to `stage`, e.g. "vantorium") as a regular file.
[[nodiscard]] bool checkStaged(const boost::filesystem::path& stage,
                               const boost::filesystem::path& executable);

} // namespace install
