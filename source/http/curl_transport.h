// The settings every transfer puts on its libcurl handle: which protocols it may use, whom
// it trusts, and the request's limits. Called on the transfer's thread, before it starts.
#pragma once

#include "http/download_request.h"
#include "http/http_outcome.h"

#include <curl/curl.h>

#include <memory>
#include <string>

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
// An easy handle, cleaned up with its owner.
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// Redirects a transfer follows at most.
inline constexpr long s_maxRedirects = 5;

// Only http(s) is fetched, a redirect from https stays on https, and `trustFile` replaces the
// system store when it names a regular file. Peer and host verification keep their defaults
// (on). A refused setting is a Setup failure naming it.
[[nodiscard]] HttpOutcome restrictTransport(CURL* curl, const std::string& url,
                                            const boost::filesystem::path& trustFile);

// The request's limits; a zero leaves libcurl's default (no limit). A refused setting is a
// Setup failure naming it.
[[nodiscard]] HttpOutcome applyLimits(CURL* curl, const TransferLimits& limits);

// Where none of libcurl's proxy variables is set, the system's proxy settings (the user's on
// Windows; none elsewhere). A refused setting is a Setup failure naming it. `proxy`
// receives the proxy set, empty when none.
[[nodiscard]] HttpOutcome applySystemProxy(CURL* curl, const std::string& url, std::string& proxy);
