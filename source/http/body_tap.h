// A view of a download's body as it is written: lets a caller hash, count or unpack the
// bytes without a second pass over the file. Called on the download's thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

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

    // Asked before each block is written: true ends the download at once as failed, with no
    // further attempt (what reads the body has failed, so the rest is of no use).
    virtual bool halted() noexcept { return false; }
};

// Several taps seeing one body, in the order given; halted when any of them is.
class BodyTaps : public BodyTap {
public:
    explicit BodyTaps(std::vector<std::shared_ptr<BodyTap>> taps) : m_taps(std::move(taps)) {}

    void startAttempt() override {
        for (const auto& tap : m_taps)
            tap->startAttempt();
    }
    void written(const void* data, std::size_t size) noexcept override {
        for (const auto& tap : m_taps)
            tap->written(data, size);
    }
    bool halted() noexcept override {
        for (const auto& tap : m_taps) {
            if (tap->halted())
                return true;
        }
        return false;
    }

private:
    std::vector<std::shared_ptr<BodyTap>> m_taps;
};
