#include "launcher/download_limits.h"

namespace {

TransferLimits paced(const DownloadPace& pace) {
    TransferLimits limits;
    limits.connectTimeoutSeconds = pace.connectTimeoutSeconds;
    // libcurl measures a rate held for a time: "less than N bytes in T seconds" is a rate
    // below N / T held for T seconds, rounded up so that N - 1 bytes are too few.
    limits.lowSpeedSeconds = pace.lowSpeedSeconds;
    limits.lowSpeedBytesPerSecond =
        pace.lowSpeedSeconds > 0
            ? (pace.lowSpeedBytes + pace.lowSpeedSeconds - 1) / pace.lowSpeedSeconds
            : 0;
    return limits;
}

} // namespace

TransferLimits manifestLimits(const DownloadPace& pace) {
    TransferLimits limits = paced(pace);
    limits.maxBytes = s_manifestMaxBytes;
    return limits;
}

TransferLimits archiveLimits(const DownloadPace& pace, std::uint64_t expectedBytes) {
    TransferLimits limits = paced(pace);
    limits.maxBytes = expectedBytes;
    limits.minFreeBytes = s_downloadFreeMargin;
    return limits;
}
