#include "launcher/download_limits.h"

#include <algorithm>

namespace {

TransferLimits paced(const DownloadPace& pace) {
    TransferLimits limits;
    limits.connectTimeoutSeconds = pace.connectTimeoutSeconds;
    // libcurl measures a rate held for a time: below 1 KiB/s for 20 s, not 1 KiB in 20 s,
    // so that a drip of a few dozen bytes a second ends too.
    limits.lowSpeedSeconds = pace.lowSpeedSeconds;
    limits.lowSpeedBytesPerSecond = pace.lowSpeedSeconds > 0 ? pace.lowSpeedBytesPerSecond : 0;
    limits.retryBaseMilliseconds = pace.retryBaseMilliseconds;
    return limits;
}

} // namespace

long deadlineFor(const DownloadPace& pace, std::uint64_t expectedBytes) {
    if (expectedBytes == 0 || pace.deadlineBytesPerSecond <= 0)
        return 0;
    const std::uint64_t rate = static_cast<std::uint64_t>(pace.deadlineBytesPerSecond);
    const std::uint64_t seconds = (expectedBytes + rate - 1) / rate;
    const std::uint64_t most = 366ull * 24 * 3600; // a size no download reaches
    return pace.deadlineBaseSeconds + static_cast<long>(std::min(seconds, most));
}

TransferLimits manifestLimits(const DownloadPace& pace) {
    TransferLimits limits = paced(pace);
    limits.maxBytes = s_manifestMaxBytes;
    limits.deadlineSeconds = deadlineFor(pace, s_manifestMaxBytes);
    return limits;
}

TransferLimits archiveLimits(const DownloadPace& pace, std::uint64_t expectedBytes) {
    TransferLimits limits = paced(pace);
    limits.maxBytes = expectedBytes;
    limits.minFreeBytes = s_downloadFreeMargin;
    limits.deadlineSeconds = deadlineFor(pace, expectedBytes);
    return limits;
}
