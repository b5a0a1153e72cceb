// Where a zip entry may be written; the one inside check of layout/path_inside.
// Any thread.
#pragma once

#include "layout/path_inside.h"
#include "zip/zip_outcome.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <optional>
#include <string>

// Bit 11 of an entry's general-purpose flags: its name is UTF-8.
constexpr std::uint16_t s_utf8NameFlag = 1u << 11;

// The name of an entry with general-purpose `flags` as path text (platform/zip_entry_name.h),
// the one reading of names for both extractors. An UnsafeName failure when it cannot be
// read, naming the entry (bytes outside printable ASCII shown as \xNN).
[[nodiscard]] ZipResult<std::string> entryPathName(const std::string& stored, std::uint16_t flags);

// Whether the name alone stays inside the folder it is unpacked into: not absolute
// (a leading separator or a drive letter), no NUL byte, no ".." climbing above it.
bool isSafeEntryName(const std::string& name);

// Where the entries of one archive land below `destination`: resolve(name) gives the
// target, or nothing when it leaves `destination` by its name or through a linked
// folder already there. A name naming the folder itself gives `destination`.
InsideResolver entryTargets(const boost::filesystem::path& destination);
