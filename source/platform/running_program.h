// Whether a program still runs from a given executable file (the software of a line that an
// update is about to replace). Callable from any thread; never throws.
#pragma once

#include <boost/filesystem/path.hpp>

// True when a process other than this one runs with `executable` as its image (the same
// file, whatever path names it). False when none does or it cannot be told (a process of
// another user may be missed).
[[nodiscard]] bool programRunning(const boost::filesystem::path& executable);
