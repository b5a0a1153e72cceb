// What the fetches of one run share, so that they reuse connections, TLS sessions and DNS
// answers instead of paying for them each time. Any thread; the caches are locked.
#pragma once

#include "http/http_outcome.h"

#include <curl/curl.h>

// The run's fetches taken one after another (the manifest, a file list, ranges, an archive's
// first connection): one connection cache, TLS sessions and DNS. libcurl does not support one
// connection cache used by concurrent transfers, so only one such fetch runs at a time. A
// refused setting is a Setup failure naming it.
[[nodiscard]] HttpOutcome shareRunConnection(CURL* curl);

// The extra connections of a download fetched in parallel: DNS only. Each connection and its
// TLS session stay its handle's own: a session cache shared by concurrent transfers hands one
// OpenSSL session to several threads at once.
[[nodiscard]] HttpOutcome sharePoolDns(CURL* curl);
