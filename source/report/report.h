// The one reporting sink of the process. Any thread. Each report is one line,
// written whole to every target and flushed at once; standard error is the
// first target, others (a log file) are added with addReportTarget.
#pragma once

#include <functional>
#include <string>

enum class ReportLevel {
    Error,   // "Error[<routine>]: <text>"
    Warning, // "Warning[<routine>]: <text>"
};

// Receives each finished line, newline included. Called under the sink's lock,
// so lines of different threads never interleave; it must not report itself.
using ReportTarget = std::function<void(ReportLevel level, const std::string& line)>;

// Adds a target beside standard error; it stays for the rest of the process.
void addReportTarget(ReportTarget target);

// "<Level>[<routine>]: <text>\n".
void report(ReportLevel level, const char* routine, const std::string& text);

// "Error[<routine>]: <what> failed.\n", the house form of a failed call.
void reportFailed(const char* routine, const std::string& what);

// "Error[<routine>]: <what> <<path>> failed.\n".
void reportFailedOn(const char* routine, const std::string& what, const std::string& path);

// A line of a form the caller owns (the console slots), written as it is; a
// missing final newline is added.
void reportLine(ReportLevel level, const std::string& line);
