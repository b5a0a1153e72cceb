// A view of a download's body as it is written: lets a caller hash or count the
// bytes without a second pass over the file. Called on the download's thread.
#pragma once

#include <cstddef>

class BodyTap {
public:
    virtual ~BodyTap() = default;

    // Whenever the file starts over, freshly truncated (before the first attempt, before an
    // attempt that cannot continue what the file holds, and when a range request is answered
    // with the whole body): forget what came before. An attempt that resumes a cut body
    // does not call it: the bytes seen so far are the file's first bytes, and the rest
    // follows. May throw; the download then fails with the exception.
    virtual void startAttempt() = 0;

    // Bytes that reached the file, in order. Runs inside libcurl's write callback.
    virtual void written(const void* data, std::size_t size) noexcept = 0;
};
