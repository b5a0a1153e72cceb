// What the demo software leaves behind to show that it ran: its version, read
// from "version.txt" beside the executable, and the marker file
// "vantorium-started.txt" in the working directory. Main thread only.
#pragma once

#include <string>

namespace demo {

constexpr const char* kVersionFile = "version.txt";
constexpr const char* kMarkerFile = "vantorium-started.txt";

// The first line of kVersionFile in the executable's folder (taken from argv0,
// or the working directory when argv0 has no folder); "unknown" when missing.
std::string readVersion(const char* argv0);

// The current time as "YYYY-MM-DDThh:mm:ssZ".
std::string utcTimestamp();

// Replaces (or with `append`, extends) the marker file by one line; false
// when the file cannot be written.
[[nodiscard]] bool writeMarkerLine(const std::string& line, bool append);

} // namespace demo
