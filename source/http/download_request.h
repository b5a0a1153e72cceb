// What one download asks for: the address, where the file goes, whom to trust
// and the transfer's limits. A plain value; any thread.
#pragma once

#include "http/body_tap.h"
#include "http/http_outcome.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Zero means "no limit" (libcurl's own default) for every field. Each limit ends the
// attempt that breaks it as a failed one; the next attempt follows after retryWait().
struct TransferLimits {
    long connectTimeoutSeconds = 0;  // the connection and the TLS handshake
    long lowSpeedBytesPerSecond = 0; // with lowSpeedSeconds: slower for that long ends it
    long lowSpeedSeconds = 0;
    std::uint64_t maxBytes = 0; // a larger body (declared or received) ends the attempt
    long deadlineSeconds = 0;   // an attempt (a range fetch: all of them) that lasts longer ends
    // Free space that the destination's file system keeps: an attempt ends before a write
    // would leave less (a declared length is weighed whole at the first block, a body without
    // one every s_spaceCheckBytes; other writers are not foreseen).
    std::uint64_t minFreeBytes = 0;
    // The spacing of attempts: none before the second, then this, doubling up to 16 times
    // it (250: 0, 0.25, 0.5, 1, 2, 4, 4, ... s); 0 retries at once.
    long retryBaseMilliseconds = 0;
};

// How long to wait before attempt `attempt` (1-based) under `limits`.
[[nodiscard]] std::chrono::milliseconds retryWait(const TransferLimits& limits, int attempt);

// The attempts of one download, over all of its locations.
inline constexpr int s_downloadAttempts = 11;

// How often a download with minFreeBytes looks at the free space, in bytes written.
inline constexpr std::uint64_t s_spaceCheckBytes = 1 << 20;

struct DownloadRequest {
    std::string url;
    // The file lands in `folder` named after the URL's last path segment, or at
    // `file` exactly when that is set.
    boost::filesystem::path folder;
    boost::filesystem::path file;
    // Trusted CAs replacing the system store when this names a regular file.
    boost::filesystem::path trustFile;
    TransferLimits limits;
    // Sees every attempt's body as it is written, when set.
    std::shared_ptr<BodyTap> tap;
    // A text (the manifest, a file list): asked for with "Accept-Encoding: gzip, deflate";
    // anything else is asked for as identity. A body in an encoding libcurl knows is decoded
    // either way; any other fails, its cause naming the encoding.
    bool compressible = false;
    // Further locations of the same file, tried after `url` (http/location_download.h); the
    // file lands where `url`'s would.
    std::vector<std::string> mirrors;
    // After a whole body from a location: success when it is the wanted file, else a
    // Rejected failure saying why (that location is given up and the next one tried).
    // Unset: every whole body is taken.
    std::function<HttpOutcome(const boost::filesystem::path&)> accept;
    // The attempts that one fetch of `url` makes, numbered among s_downloadAttempts: a
    // download spread over several locations gives each its turns. The failure lines are
    // printed only by the fetch that makes the last attempt.
    int firstAttempt = 1;
    int lastAttempt = s_downloadAttempts;
    // Up to this many connections at once for a body of at least `splitMinBytes` whose
    // server answers ranges with a validator (ParallelParts); 1 keeps to one connection.
    unsigned connections = 1;
    std::uint64_t splitMinBytes = 32 << 20;

    static DownloadRequest intoFolder(std::string url, boost::filesystem::path folder,
                                      boost::filesystem::path trustFile = {}) {
        DownloadRequest request;
        request.url = std::move(url);
        request.folder = std::move(folder);
        request.trustFile = std::move(trustFile);
        return request;
    }
    static DownloadRequest toFile(std::string url, boost::filesystem::path file,
                                  boost::filesystem::path trustFile = {}) {
        DownloadRequest request;
        request.url = std::move(url);
        request.file = std::move(file);
        request.trustFile = std::move(trustFile);
        return request;
    }
};
