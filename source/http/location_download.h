// One download from several locations of the same file: the attempts of asHttpDownload
// spread over them, a failing location giving way to the next. Synchronous on the calling
// thread; the record of failed hosts is shared by the process's downloads (any thread).
#pragma once

#include "http/download_request.h"
#include "task/progress.h"
#include "task/transfer_result.h"

#include <set>
#include <string>
#include <vector>

// Fetches `request.url`, else one of `request.mirrors`, into the file that `request.url`
// would land in. s_downloadAttempts attempts in all, spaced as one location's: a single
// location makes them in one fetch (a cut body resumed); with several, each location gets
// one attempt per turn, in the order locationOrder gives, with the hosts that failed
// earlier in this process last. A fetch that fails (connection, TLS, HTTP status, a
// request's limit) hands the next attempt to the next location, with one
// "Warning[asHttpDownload]: ..." line; a body that `request.accept` refuses is removed and
// its location given up for this download (the failure then carries TransferFailure::
// Rejected and the refusal, when no other location serves). The file system, a halted tap
// or an exception end the download at once, as asHttpDownload does.
[[nodiscard]] TransferResult downloadFromLocations(const DownloadRequest& request,
                                                   ProgressCallback progress);

// `locations` in the order a download of them would try them now: those whose host failed
// earlier in this process last. For a fetch that takes one URL (a patch's ranges): the
// first is the best guess.
[[nodiscard]] std::vector<std::string> locationsByRecord(const std::vector<std::string>& locations);

// The order of `locations`' turns: as listed, those whose origin (urlOrigin) is in
// `failedOrigins` after the others, each group in its listed order. Pure.
[[nodiscard]] std::vector<std::string> locationOrder(const std::vector<std::string>& locations,
                                                     const std::set<std::string>& failedOrigins);

// "scheme://host[:port]" of `url`, lower-cased, without user information; the URL as it
// is when it has no "://". Pure.
[[nodiscard]] std::string urlOrigin(const std::string& url);
