#include "log/run_log.h"

#include "platform/file_open.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const char* const s_routine = "openRunLog";
// A password this short would mask ordinary text; the whole "user:password" is masked anyway.
constexpr std::size_t s_shortestMaskedPassword = 4;
// Logs of earlier runs kept beside the current one: "<file>.1" and "<file>.2".
constexpr int s_keptLogs = 2;

// The log's state: lines held until the file opens, then the file. The sink calls
// the target under its own lock; this mutex is only ever taken after it.
struct RunLog {
    std::mutex mutex;
    bool added = false;
    bool opened = false;
    std::vector<std::string> held;
    FileHandle file;
};

RunLog& runLog() {
    static RunLog* s_log = new RunLog; // used by the sink until the process ends
    return *s_log;
}

void writeStamped(RunLog& log, const std::string& stamped) {
    if (log.file) {
        std::fwrite(stamped.data(), 1, stamped.size(), log.file.get());
        std::fflush(log.file.get());
    } else if (!log.opened) {
        log.held.push_back(stamped);
    }
}

void maskProxyCredentials() {
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        const std::string credentials = proxyCredentials(value ? value : "");
        if (credentials.empty())
            continue;
        addReportSecret(credentials);
        const std::size_t colon = credentials.find(':');
        if (colon != std::string::npos &&
            credentials.size() - colon - 1 >= s_shortestMaskedPassword)
            addReportSecret(credentials.substr(colon + 1));
    }
}

// "<file>.<n>", or `file` itself for 0.
fs::path keptLog(const fs::path& file, int n) {
    fs::path kept = file;
    if (n > 0)
        kept += "." + std::to_string(n);
    return kept;
}

// Moves "<file>.1" to "<file>.2" and `file` to "<file>.1", each replacing the older
// one; a failure is one line and the log starts over the old one.
void rotate(const fs::path& file) {
    for (int n = s_keptLogs - 1; n >= 0; --n) {
        const fs::path from = keptLog(file, n);
        boost::system::error_code error;
        if (!fs::exists(from, error))
            continue;
        fs::rename(from, keptLog(file, n + 1), error);
        if (error) {
            report(ReportLevel::Error, s_routine,
                   "rename <" + from.string() + "> failed (" + error.message() + ").");
        }
    }
}

} // namespace

std::string logTimeStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(when);
    const long long millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm parts{};
    {
        // std::gmtime's result is shared by the process: copied under a lock.
        static std::mutex s_gmtime_mutex;
        std::lock_guard<std::mutex> lock(s_gmtime_mutex);
        if (const std::tm* utc = std::gmtime(&seconds))
            parts = *utc;
    }
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lldZ", millis < 0 ? millis + 1000 : millis);
    return std::string(text, length) + fraction;
}

std::string proxyCredentials(const std::string& proxySetting) {
    const std::size_t marker = proxySetting.find("://");
    const std::size_t start = marker == std::string::npos ? 0 : marker + 3;
    const std::size_t end = proxySetting.find_first_of("/?#", start);
    const std::string authority =
        proxySetting.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t at = authority.rfind('@');
    return at == std::string::npos ? std::string() : authority.substr(0, at);
}

void holdRunLog() {
    RunLog& log = runLog();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        if (log.added)
            return;
        log.added = true;
    }
    maskProxyCredentials();
    addReportTarget([&log](ReportLevel, const std::string& line) {
        const std::string stamped = logTimeStamp(std::chrono::system_clock::now()) + " " + line;
        std::lock_guard<std::mutex> lock(log.mutex);
        writeStamped(log, stamped);
    });
}

bool openRunLog(const fs::path& file, LogOpening opening) {
    RunLog& log = runLog();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        if (log.opened)
            return true;
    }
    if (opening == LogOpening::Rotate)
        rotate(file);
    // Never through a link put in the log's place, nor into anything but a regular file.
    FileHandle opened = openOwnFileForAppend(file);
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.opened = true;
        held.swap(log.held);
        if (opened) {
            for (const std::string& line : held)
                std::fwrite(line.data(), 1, line.size(), opened.get());
            std::fflush(opened.get());
            log.file = std::move(opened);
            return true;
        }
    }
    reportFailedOn(s_routine, "open", file.string());
    return false;
}
