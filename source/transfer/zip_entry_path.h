// Where a zip entry may be written: pure path checks, callable from any thread.
#pragma once

#include <string>

// False for an entry name that is absolute (a leading separator or a drive letter), holds a
// NUL byte, or whose ".." parts climb above the folder it is unpacked into. Both "/" and
// "\\" count as separators here, so that a name means the same on every platform.
bool isSafeEntryName(const std::string& name);

// `destination` joined with `name`, a separator added only when `destination` does not
// end with one; an empty name gives `destination` itself.
std::string joinEntryPath(const std::string& destination, const std::string& name);
