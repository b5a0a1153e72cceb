// A view of a download's body as it is written: lets a caller hash or count the
// bytes without a second pass over the file. Called on the download's thread.
#pragma once

#include <cstddef>

class BodyTap {
public:
    virtual ~BodyTap() = default;

    // Before each attempt, the file freshly truncated: forget what came before.
    // May throw; the download then fails with the exception.
    virtual void startAttempt() = 0;

    // Bytes that reached the file, in order. Runs inside libcurl's write callback.
    virtual void written(const void* data, std::size_t size) noexcept = 0;
};
