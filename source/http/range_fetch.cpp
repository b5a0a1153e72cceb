/*
 * Fetches the asked ranges through one session first, then passes whatever that session leaves in
 * its `rest` to the pool. Both stages feed the same sink, and their request and byte counts are
 * summed into one result.
 */
#include "http/range_fetch.h"

#include "http/range_pool.h"
#include "http/range_session.h"

#include <chrono>
#include <memory>

RangeFetchResult fetchRanges(const RangeFetchRequest& request, const RangeSink& sink,
                             ProgressCallback progress) {
    // Nothing asked counts as success, with no session opened.
    if (request.ranges.empty())
        return RangeFetchResult();
    HttpResult<std::unique_ptr<RangeSession>> opened = RangeSession::open(request, true);
    if (!opened) {
        RangeFetchResult failed;
        failed.failure = RangeFetchFailure::Setup;
        failed.detail = opened.cause();
        return failed;
    }
    const std::unique_ptr<RangeSession> session = std::move(opened.value());
    RangeRun run;
    run.ranges = request.ranges;
    run.several = request.ranges.size() > 1;
    run.handOffSingles = request.connections > 1;
    // The pool gets this same start, so a deadline measured from it does not begin again there.
    run.start = std::chrono::steady_clock::now();
    std::uint64_t total = 0;
    for (const ByteRange& range : request.ranges)
        total += range.length();
    // Carries over into the pool: with 150 bytes asked and 100 delivered here, its first 20 report
    // 120 of 150.
    std::uint64_t delivered = 0;
    RangeRunResult first = session->fetch(
        run,
        [&sink, &delivered](const char* data, std::size_t size) {
            delivered += size;
            return sink(data, size);
        },
        progress);
    if (!first.result || first.rest.empty())
        return first.result;
    // One range per request from here on: the rest over several connections.
    RangeFetchResult rest = fetchRangesPooled(request, first.rest, request.connections, run.start,
                                              [&](const char* data, std::size_t size) {
                                                  // Refused bytes are neither counted nor reported;
                                                  // false makes the pool stop its workers and return
                                                  // Stopped.
                                                  if (!sink(data, size))
                                                      return false;
                                                  delivered += size;
                                                  if (progress)
                                                      progress(delivered, total);
                                                  return true;
                                              });
    rest.requests += first.result.requests;
    rest.received += first.result.received;
    return rest;
}
