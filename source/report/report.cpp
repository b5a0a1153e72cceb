#include "report/report.h"

#include "report/redact.h"

#include "platform/console.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::mutex s_report_mutex;

// The list is created at first use, so it exists even for a call made during another file's static
// initialisation.
std::vector<ReportTarget>& targets() {
    static std::vector<ReportTarget> s_targets;
    return s_targets;
}

std::vector<std::string>& secrets() {
    static std::vector<std::string> s_secrets;
    return s_secrets;
}

const char* levelName(ReportLevel level) {
    switch (level) {
    case ReportLevel::Error:
        return "Error";
    case ReportLevel::Warning:
        return "Warning";
    case ReportLevel::Output:
        return "Output";
    case ReportLevel::Note:
        return "Note";
    }
    return "";
}

void writeLine(ReportLevel level, const std::string& text) {
    std::lock_guard<std::mutex> lock(s_report_mutex);
    std::string line = redactLine(text, secrets());
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    if (level != ReportLevel::Note) {
        std::FILE* stream = level == ReportLevel::Output ? stdout : stderr;
        writeText(stream, line);
    }
    for (const ReportTarget& target : targets())
        target(level, line);
}

} // namespace

void addReportTarget(ReportTarget target) {
    std::lock_guard<std::mutex> lock(s_report_mutex);
    targets().push_back(std::move(target));
}

void addReportSecret(std::string secret) {
    if (secret.empty())
        return;
    std::lock_guard<std::mutex> lock(s_report_mutex);
    if (std::find(secrets().begin(), secrets().end(), secret) == secrets().end())
        secrets().push_back(std::move(secret));
}

void report(ReportLevel level, const char* routine, const std::string& text) {
    // A null routine leaves the brackets empty, as in "Error[]: text".
    writeLine(level, std::string(levelName(level)) + "[" + (routine ? routine : "") + "]: " + text);
}

void reportFailed(const char* routine, const std::string& what) {
    report(ReportLevel::Error, routine, what + " failed.");
}

void reportFailedOn(const char* routine, const std::string& what, const std::string& path) {
    report(ReportLevel::Error, routine, what + " <" + path + "> failed.");
}

void reportLine(ReportLevel level, const std::string& line) {
    writeLine(level, line);
}

void reportNote(const char* routine, const std::string& text) {
    report(ReportLevel::Note, routine, text);
}
