// File work of the workflow steps. Any thread; nothing here throws: failures
// print one "Error[<routine>]: ..." line through the report sink and the caller
// goes on.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// Deletes each listed path below `base` that exists, folders with their content.
// Paths that leave `base` (layout/path_inside) are skipped with a line; paths
// naming nothing silently.
void removeListedPaths(const boost::filesystem::path& base, const std::vector<std::string>& listed,
                       const char* routine);
// The same, skipping with a line each listed path that names one of `kept`, a folder
// above one, or anything below one.
void removeListedPaths(const boost::filesystem::path& base, const std::vector<std::string>& listed,
                       const char* routine, const std::vector<boost::filesystem::path>& kept);

// Deletes a file or a folder with its content; a missing one is no error.
void removeOrReport(const boost::filesystem::path& path, const char* routine);

// Copies a file over an earlier copy; false after reporting a failure.
[[nodiscard]] bool copyOrReport(const boost::filesystem::path& from,
                                const boost::filesystem::path& to, const char* routine);
