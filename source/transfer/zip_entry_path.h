// Where a zip entry may be written; the one inside check of layout/path_inside.
// Any thread.
#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

// Whether the name alone stays inside the folder it is unpacked into: not absolute
// (a leading separator or a drive letter), no NUL byte, no ".." climbing above it.
bool isSafeEntryName(const std::string& name);

// Where entry `name` lands below `destination`, or nothing when it leaves it by its
// name or through a linked folder already there. A name naming the folder itself
// gives `destination`.
[[nodiscard]] std::optional<boost::filesystem::path>
entryTarget(const boost::filesystem::path& destination, const std::string& name);
