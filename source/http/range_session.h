// One libcurl handle that fetches ranges of one URL, request after request: the checks of
// every answer and the attempts of fetchRanges (range_fetch.h), shared by its own connection
// and by the workers that fetch single ranges in parallel (range_pool.h). Used by one thread
// at a time.
#pragma once

#include "http/curl_transport.h"
#include "http/http_outcome.h"
#include "http/range_fetch.h"

#include <atomic>
#include <chrono>
#include <memory>

struct RangeRun {
    std::vector<ByteRange> ranges; // ascending and disjoint
    // Several ranges may be asked in one request (until an answer shows they cannot).
    bool several = false;
    // Return as soon as the answers show one range per request while more than one range
    // is missing: the rest is left for parallel connections (RangeRunResult::rest).
    bool handOffSingles = false;
    // Each request asks for one range from the first byte missing to the last asked; the
    // bytes between the ranges are skipped.
    bool cover = false;
    std::chrono::steady_clock::time_point start; // of the whole fetch, for its deadline
    // Set by another thread: the run ends as Stopped without a further request.
    const std::atomic<bool>* stop = nullptr;
};

struct [[nodiscard]] RangeRunResult {
    RangeFetchResult result;
    std::vector<ByteRange> rest; // what is still missing after a hand-off, ascending
};

class RangeSession {
public:
    // A handle for `request`'s URL, trust and limits. `runShare`: the run's connection cache
    // and TLS sessions (one such session performs at a time in the run); else DNS only.
    // A Setup failure naming the setting refused.
    [[nodiscard]] static HttpResult<std::unique_ptr<RangeSession>>
    open(const RangeFetchRequest& request, bool runShare);
    ~RangeSession();
    RangeSession(const RangeSession&) = delete;
    RangeSession& operator=(const RangeSession&) = delete;

    // Fetches `run.ranges` into `sink` as fetchRanges does; `progress` gets the bytes of
    // `run.ranges` delivered so far and their sum.
    RangeRunResult fetch(const RangeRun& run, const RangeSink& sink, ProgressCallback progress);

    // The times of the last request: from its sending to its first body byte (about a round
    // trip), and of its body; the body bytes that came in.
    struct Times {
        std::uint64_t firstByteMicros = 0;
        std::uint64_t bodyMicros = 0;
        std::uint64_t bytes = 0;
    };
    [[nodiscard]] const Times& lastTimes() const { return m_lastTimes; }

private:
    RangeSession(const RangeFetchRequest& request, CurlHandle handle);
    void noteTimes(std::uint64_t bytes);

    Times m_lastTimes;

    const RangeFetchRequest& m_request;
    CurlHandle m_handle;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
};
