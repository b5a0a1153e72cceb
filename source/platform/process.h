// Starting programs and naming the running one. Callable from any thread;
// failures are returned, never thrown.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// `stem` with the platform's executable suffix ("launcher" -> "launcher.exe"
// on Windows, unchanged elsewhere). The only place that knows the suffix.
std::string executableFileName(const std::string& stem);

// Absolute path of the file this process runs from; empty when unknown.
boost::filesystem::path runningExecutablePath();

// Starts `executable` detached from this process (it outlives it and is not
// ended with it), each element of `arguments` arriving as one argument, with
// `workingDirectory` as its current directory. Pass absolute paths.
// True when the program was started.
[[nodiscard]] bool startProcess(const boost::filesystem::path& executable,
                                const std::vector<std::string>& arguments,
                                const boost::filesystem::path& workingDirectory);
