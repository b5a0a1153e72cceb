#include "http/download_request.h"

#include <algorithm>

std::chrono::milliseconds retryWait(const TransferLimits& limits, int attempt) {
    if (attempt <= 2 || limits.retryBaseMilliseconds <= 0)
        return std::chrono::milliseconds(0);
    const int doublings = std::min(attempt - 3, 4);
    return std::chrono::milliseconds(limits.retryBaseMilliseconds << doublings);
}
