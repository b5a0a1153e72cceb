// The one reporting sink of the process. Any thread. Each report is one line,
// written whole to every target and flushed at once; standard error (standard
// output for Output lines, neither for Note lines) is the first target, others (the log file) are
// added with addReportTarget. No line carries a URL's user, password, query or fragment, nor a text
// registered with addReportSecret (report/redact.h).
#pragma once

#include <functional>
#include <string>

enum class ReportLevel {
    Error,   // "Error[<routine>]: <text>"
    Warning, // "Warning[<routine>]: <text>"
    Output,  // a line of standard output, given whole to reportLine (option echo, progress)
    Note,    // "Note[<routine>]: <text>": for the log alone (the run's story), not the console
};

// Receives each finished line, newline included. Called under the sink's lock,
// so lines of different threads never interleave; it must not report itself.
using ReportTarget = std::function<void(ReportLevel level, const std::string& line)>;

// Adds a target beside standard error; it stays for the rest of the process.
void addReportTarget(ReportTarget target);

// From now on every occurrence of `secret` (when not empty) is written as "***".
// A secret given again is kept once.
void addReportSecret(std::string secret);

// "<Level>[<routine>]: <text>\n".
void report(ReportLevel level, const char* routine, const std::string& text);

// "Error[<routine>]: <what> failed.\n", the house form of a failed call.
void reportFailed(const char* routine, const std::string& what);

// "Error[<routine>]: <what> <<path>> failed.\n".
void reportFailedOn(const char* routine, const std::string& what, const std::string& path);

// A line of a form the caller owns (the console slots), written as it is; a
// missing final newline is added.
void reportLine(ReportLevel level, const std::string& line);

// "Note[<routine>]: <text>\n" to the log alone: what the run did, for support.
void reportNote(const char* routine, const std::string& text);
