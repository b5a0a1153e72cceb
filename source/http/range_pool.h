// Single ranges over several connections at once: for a server that answers one range per
// request, the ranges still missing go out as jobs to up to `connections` workers, each a
// RangeSession of its own, checked and retried as one connection's requests are. The calling
// thread hands the bytes on in order as they arrive; workers run at most s_poolWindow bytes
// ahead of it.
//
// A job is one request: a range (or a piece of at most s_poolPiece bytes of a long one), and
// the ranges after it while the gap before each costs less than a request would. A request
// costs about a round trip; a gap its length at the connection's rate. Both are measured on
// the pool's answers; each connection's first request asks for one range alone, and the
// gaps then grow to what pays (at most half a round trip's bytes, within s_poolPiece).
//
// A job that fails stops every later one from being taken: the bytes before it are handed
// on, and its failure is the fetch's, as it would be on one connection.
#pragma once

#include "http/range_session.h"

#include <cstdint>
#include <functional>

inline constexpr std::uint64_t s_poolPiece = 4 << 20;
inline constexpr std::uint64_t s_poolWindow = 32 << 20;

// Fetches `ranges` of `request.url` over up to `connections` connections, the first taking
// the run's shared connection (its TLS session) and the others their own. `handOn` receives
// the asked bytes in order; false stops the fetch (Stopped). The result sums the requests and
// the bytes received of all jobs.
[[nodiscard]] RangeFetchResult
fetchRangesPooled(const RangeFetchRequest& request, const std::vector<ByteRange>& ranges,
                  unsigned connections, std::chrono::steady_clock::time_point start,
                  const std::function<bool(const char*, std::size_t)>& handOn);
