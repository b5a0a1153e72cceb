// The run's log: every line of the reporting sink with a time stamp, flushed as
// written, in a file. Start-up calls (hold, open) on the main thread; the lines
// themselves come from any thread through the sink.
#pragma once

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <string>

enum class LogOpening {
    Rotate, // the previous logs are kept as "<file>.1" and "<file>.2", the new one starts empty
    Append, // the lines go on after what the file holds
};

// Adds the log as a target of the sink, once per process; lines are held in
// memory until openRunLog. Also keeps the proxy credentials of the environment
// out of every line (addReportSecret).
void holdRunLog();

// Writes the held lines, then every further line as it is reported, to `file`.
// A second call does nothing. False, after a line on stderr, when the file cannot
// be opened: the lines are then dropped.
[[nodiscard]] bool openRunLog(const boost::filesystem::path& file, LogOpening opening);

// "2026-12-21T03:26:01.234Z": a line's time stamp, UTC to the millisecond. Pure.
[[nodiscard]] std::string logTimeStamp(std::chrono::system_clock::time_point when);

// The user information ("user:password") of a proxy setting such as
// "http://user:password@host:3128" or "user:password@host"; empty when it holds none. Pure.
[[nodiscard]] std::string proxyCredentials(const std::string& proxySetting);
