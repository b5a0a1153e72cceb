// Fetching byte ranges of one file over HTTP(S), synchronously: the sink and the progress
// run on the calling thread, and any connection's worker ends before the call returns. The
// bytes of the asked ranges reach the sink in ascending order, each exactly once, as they
// arrive; nothing is written to disk here.
//
// Requests: while the server answers several ranges in one 206 multipart/byteranges
// response, each request asks for as many ranges as fit into `maxRangeHeader` bytes;
// once it answers fewer than asked (a single-part 206, as object stores such as S3 do),
// every later request asks for one range, and those go out over up to `connections`
// connections at once (range_pool.h), their bytes still reaching the sink in order. A 200
// (the whole body: Range ignored) to a request for several ranges is cut off at its
// headers and the ranges are asked one by one; a 200 to a single range means the server
// has no ranges (NoRanges). A part that starts after the first byte still missing, or
// whose Content-Range names another file size, ends the fetch (Mismatch). Bytes a part
// carries beyond the asked ones (a server that widened or merged ranges) are skipped. An
// attempt cut by the network continues with the bytes still missing; 11 attempts without
// progress in a row end the fetch.
//
// Every answer is bounded: a single part is read up to the last asked byte, parts up to
// the closing delimiter, and no answer past the span it was asked for plus the framing
// caps (multipart_ranges.h); more ends that attempt. limits.deadlineSeconds bounds the
// whole fetch, every attempt included (Transfer).
#pragma once

#include "http/byte_range.h"
#include "http/download_request.h"
#include "task/progress.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct RangeFetchRequest {
    std::string url;
    // Trusted CAs replacing the system store when this names a regular file.
    boost::filesystem::path trustFile;
    // Connect timeout and low-speed limit of each request, the deadline of the whole fetch;
    // maxBytes and minFreeBytes unused.
    TransferLimits limits;
    std::vector<ByteRange> ranges; // ascending and disjoint
    // The file's size, when known: a Content-Range naming another total ends the fetch.
    std::optional<std::uint64_t> fileSize;
    std::size_t maxRangeHeader = 4000; // the longest Range value of one request
    // Once the server answers one range per request, the ranges still missing go out over
    // up to this many connections at once (range_pool.h); 1: one after another.
    unsigned connections = 1;
};

enum class RangeFetchFailure {
    None,
    NoRanges, // a single range was answered with the whole body
    Mismatch, // an answer that does not hold the asked bytes, or a malformed one
    Status,   // an HTTP error status
    Transfer, // the network failed on every attempt
    Stopped,  // the sink refused bytes
    Setup,    // libcurl could not be set up
};

struct [[nodiscard]] RangeFetchResult {
    RangeFetchFailure failure = RangeFetchFailure::None;
    std::string detail;         // what went wrong, for a log line
    std::uint64_t received = 0; // body bytes that came in, skipped ones included
    unsigned requests = 0;
    bool multipart = false; // some answer held several ranges

    explicit operator bool() const { return failure == RangeFetchFailure::None; }
};

// Receives the asked bytes in order; false stops the fetch (Stopped).
using RangeSink = std::function<bool(const char* data, std::size_t size)>;

// Fetches `request.ranges` of `request.url` into `sink`. `progress` gets the asked bytes
// delivered so far and their sum. Prints nothing; the caller reports the result.
RangeFetchResult fetchRanges(const RangeFetchRequest& request, const RangeSink& sink,
                             ProgressCallback progress);
