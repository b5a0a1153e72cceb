// The limits that the workflow puts on its downloads. Pure; any thread.
#pragma once

#include "http/download_request.h"

#include <cstdint>

// How slow a download may be before an attempt ends as failed.
struct DownloadPace {
    long connectTimeoutSeconds = 15;    // the connection and the TLS handshake
    long lowSpeedBytesPerSecond = 1024; // an attempt slower than this ...
    long lowSpeedSeconds = 20;          // ... for this many seconds ends
    // Each download's deadline: this many seconds plus its expected size at the rate below.
    long deadlineBaseSeconds = 60;
    long deadlineBytesPerSecond = 16 * 1024;
    // The spacing of the 11 attempts (TransferLimits::retryBaseMilliseconds): 0 retries at
    // once; 250 spaces them 0, 0.25, 0.5, 1, 2, 4, 4, ... s (about 24 s in all).
    long retryBaseMilliseconds = 0;
    // An archive of at least splitMinBytes comes over up to this many connections at once
    // where its server answers ranges (DownloadRequest::connections); 1: one connection. The
    // defaults are the build's (LAUNCHER_CONNECTIONS, LAUNCHER_SPLIT_MIN_BYTES).
    unsigned connections = 4;
    std::uint64_t splitMinBytes = 32 << 20;
};

// The manifest is small; anything larger is not one.
inline constexpr std::uint64_t s_manifestMaxBytes = 16 << 20;
// What an archive download leaves free on the disk that receives it.
inline constexpr std::uint64_t s_downloadFreeMargin = 64 << 20;

// The deadline of a download of `expectedBytes` at `pace`; none (0) for an unknown size (0).
[[nodiscard]] long deadlineFor(const DownloadPace& pace, std::uint64_t expectedBytes);

// The manifest download: the pace, at most s_manifestMaxBytes, and the deadline of that size.
[[nodiscard]] TransferLimits manifestLimits(const DownloadPace& pace);

// An archive download (launcher or software zip, file list, ranges): the pace,
// s_downloadFreeMargin kept free, and at most `expectedBytes` within its deadline when that
// is known (not 0).
[[nodiscard]] TransferLimits archiveLimits(const DownloadPace& pace, std::uint64_t expectedBytes);
