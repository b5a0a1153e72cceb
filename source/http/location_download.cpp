/*
 * Spreads one download's attempts over a URL and its mirrors, handing asHttpDownload one URL at a
 * time until a body is fetched and accepted. Origins that failed are kept in a process-wide set
 * behind a mutex. A download copies that set once at its start to order its locations, and its own
 * turns then add origins to the set or clear them. The order is fixed from there on, so a failure
 * noted by another thread meanwhile affects later downloads.
 */
#include "http/location_download.h"

#include "http/download_path.h"
#include "http/http_download.h"
#include "report/redact.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace fs = boost::filesystem;

namespace {

const char* const s_routine = "asHttpDownload";

// The origins that failed a download in this process: tried last by the next download.
std::mutex s_failedMutex;
std::set<std::string> s_failedOrigins;

// Returns a copy, so the ordering works without holding the lock.
std::set<std::string> failedOrigins() {
    std::lock_guard<std::mutex> lock(s_failedMutex);
    return s_failedOrigins;
}

// A later success clears the origin again, so one bad turn does not put a host last for the life
// of the process.
void noteOrigin(const std::string& url, bool failed) {
    std::lock_guard<std::mutex> lock(s_failedMutex);
    if (failed)
        s_failedOrigins.insert(urlOrigin(url));
    else
        s_failedOrigins.erase(urlOrigin(url));
}

// A failure that another location may not have: the others are the machine's own.
bool locationFailed(const TransferResult& result) {
    return result.kind == TransferFailure::Transfer || result.kind == TransferFailure::Setup;
}

void reportTurn(const std::string& url, int lastAttempt, const std::string& cause,
                const std::string& next) {
    report(ReportLevel::Warning, s_routine,
           "<" + redactUrl(url) + "> attempt " + std::to_string(lastAttempt) + " of " +
               std::to_string(s_downloadAttempts) + ": " + cause + "; next <" + redactUrl(next) +
               ">.");
}

} // namespace

// The authority is cut off at the first of "/?#" before the user information is looked for;
// otherwise an '@' in a path or query would be taken for its end. An authority "u@Host:81" becomes
// "host:81".
std::string urlOrigin(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    std::size_t end = url.find_first_of("/?#", scheme + 3);
    if (end == std::string::npos)
        end = url.size();
    std::string authority = url.substr(scheme + 3, end - scheme - 3);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    std::string origin = url.substr(0, scheme + 3) + authority;
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

std::vector<std::string> locationOrder(const std::vector<std::string>& locations,
                                       const std::set<std::string>& failedOrigins) {
    // The partition has to be stable to keep the listed order within both groups: A, B, C with A's
    // origin failed gives B, C, A.
    std::vector<std::string> order = locations;
    std::stable_partition(order.begin(), order.end(), [&](const std::string& url) {
        return failedOrigins.count(urlOrigin(url)) == 0;
    });
    return order;
}

std::vector<std::string> locationsByRecord(const std::vector<std::string>& locations) {
    return locationOrder(locations, failedOrigins());
}

TransferResult downloadFromLocations(const DownloadRequest& request, ProgressCallback progress) {
    DownloadRequest fixed = request;
    fixed.mirrors.clear();
    // Every location's body lands where the first one's would.
    if (fixed.file.empty()) {
        // The name is fixed from the original request, before a mirror's URL replaces the first
        // one.
        if (const std::optional<fs::path> path = downloadFilePath(request))
            fixed.file = *path;
    }
    std::vector<std::string> locations{request.url};
    locations.insert(locations.end(), request.mirrors.begin(), request.mirrors.end());
    std::vector<std::string> active = locationOrder(locations, failedOrigins());

    TransferResult last = TransferResult::failed(TransferFailure::Transfer, "no location");
    std::size_t turn = 0;
    for (int attempt = 1; attempt <= s_downloadAttempts && !active.empty();) {
        turn %= active.size();
        DownloadRequest one = fixed;
        one.url = active[turn];
        one.firstAttempt = attempt;
        // With two locations the turns are 1, 2, 3 and so on, one attempt per call. Once a single
        // location is left it gets all the remaining attempts in one call: if the other is given
        // up after attempt 1, this one runs from 2 to s_downloadAttempts.
        one.lastAttempt = active.size() == 1 ? s_downloadAttempts : attempt;
        attempt = one.lastAttempt + 1;
        TransferResult result = asHttpDownload(one, progress);
        if (result) {
            const HttpOutcome accepted =
                request.accept ? request.accept(result.savedPath) : HttpOutcome();
            if (accepted) {
                noteOrigin(one.url, false);
                return result;
            }
            boost::system::error_code ec;
            fs::remove(result.savedPath, ec);
            result = TransferResult::failed(accepted.kind(), accepted.cause());
        } else if (!locationFailed(result)) {
            // Leaves without noteOrigin: the host is not to blame for such a failure.
            return result;
        }
        noteOrigin(one.url, true);
        last = result;
        // A refused body or a URL that cannot be fetched at all is not asked again.
        const bool givenUp = result.kind != TransferFailure::Transfer;
        // After the erase `turn` already points at the following location, so it is advanced only
        // when nothing was removed. The modulo at the top of the loop wraps it in both cases.
        if (givenUp)
            active.erase(active.begin() + static_cast<std::ptrdiff_t>(turn));
        else
            ++turn;
        if (attempt <= s_downloadAttempts && !active.empty())
            reportTurn(one.url, one.lastAttempt, result.cause(), active[turn % active.size()]);
    }
    return last;
}
