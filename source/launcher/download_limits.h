// The limits that the workflow puts on its downloads. Pure; any thread.
#pragma once

#include "transfer/download_request.h"

#include <cstdint>

// How slow a download may be before an attempt ends as failed (the next follows at once).
struct DownloadPace {
    long connectTimeoutSeconds = 15; // the connection and the TLS handshake
    long lowSpeedBytes = 1024;       // an attempt that receives less than this ...
    long lowSpeedSeconds = 20;       // ... in this many seconds ends
};

// The manifest is small; anything larger is not one.
inline constexpr std::uint64_t s_manifestMaxBytes = 16 << 20;
// What an archive download leaves free on the disk that receives it.
inline constexpr std::uint64_t s_downloadFreeMargin = 64 << 20;

// The manifest download: the pace and at most s_manifestMaxBytes.
[[nodiscard]] TransferLimits manifestLimits(const DownloadPace& pace);

// An archive download (launcher or software zip): the pace, s_downloadFreeMargin kept free,
// and at most `expectedBytes` when that is known (not 0).
[[nodiscard]] TransferLimits archiveLimits(const DownloadPace& pace, std::uint64_t expectedBytes);
