#include "report/report.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::mutex s_report_mutex;

std::vector<ReportTarget>& targets() {
    static std::vector<ReportTarget> s_targets;
    return s_targets;
}

const char* levelName(ReportLevel level) {
    return level == ReportLevel::Error ? "Error" : "Warning";
}

void writeLine(ReportLevel level, std::string line) {
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    std::lock_guard<std::mutex> lock(s_report_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    for (const ReportTarget& target : targets())
        target(level, line);
}

} // namespace

void addReportTarget(ReportTarget target) {
    std::lock_guard<std::mutex> lock(s_report_mutex);
    targets().push_back(std::move(target));
}

void report(ReportLevel level, const char* routine, const std::string& text) {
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
