// Names and file work shared by the workflow steps. Any thread; nothing here
// throws: failures print one "Error[<routine>]: ..." line on stderr and the
// caller goes on.
#pragma once

#include "version/version_number.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// Every download of the workflow lands here, named after its URL.
inline constexpr const char* kDownloadFolder = ".temp/";

// "%1%.%2%.%3%" with the three numbers in decimal.
std::string versionText(const VersionNumber& version);

// The folder of a version line, "%1%-%2%.%3%.x/", relative to the launcher's folder.
std::string lineFolder(const std::string& key, const VersionNumber& version);

// The local version file of a software, "%1%.version".
std::string versionFile(const std::string& key);

// The line's executable, "%1%-%2%.%3%.x/" plus the key as an executable name.
std::string lineExecutable(const std::string& key, const VersionNumber& version);

// The current directory (the launcher's folder), or "." when it cannot be read.
boost::filesystem::path currentFolder();

// `path` made absolute against the current directory, or `path` unchanged
// when the current directory cannot be read.
boost::filesystem::path absoluteOrSame(const boost::filesystem::path& path);

// The running program's absolute path from the platform, else `exePath` made absolute.
std::string ownExecutablePath(const std::string& exePath);

// Where a listed path lands below `base`, or false when it is empty, absolute,
// names `base` itself or leads outside it (through ".." or a linked folder).
[[nodiscard]] bool resolveInside(const boost::filesystem::path& base, const std::string& listed,
                                 boost::filesystem::path& target);

// Deletes each listed path below `base` that exists, folders with their content.
// Unsafe paths are skipped with a line on stderr; paths naming nothing silently.
void removeListedPaths(const boost::filesystem::path& base, const std::vector<std::string>& listed,
                       const char* routine);

// Deletes a file or a folder with its content; a missing one is no error.
void removeOrReport(const boost::filesystem::path& path, const char* routine);

// Copies a file over an earlier copy; false after reporting a failure.
[[nodiscard]] bool copyOrReport(const boost::filesystem::path& from,
                                const boost::filesystem::path& to, const char* routine);

// Each template filled with (first, second) in the manner of "%1% %2%"; a
// template may use either or both placeholders. One argument per template.
std::vector<std::string> formatArguments(const std::vector<const char*>& templates,
                                         const std::string& first, const std::string& second);
