// A body tap that keeps every byte it is shown, in order, and counts the attempts; with
// `haltAt`, it asks the download to halt once it has seen that many bytes.
#pragma once

#include "http/body_tap.h"

#include <cstddef>
#include <string>

class CollectingTap : public BodyTap {
public:
    explicit CollectingTap(std::size_t haltAt = 0) : m_haltAt(haltAt) {}
    void startAttempt() override {
        ++starts;
        bytes.clear();
    }
    void written(const void* data, std::size_t size) noexcept override {
        bytes.append(static_cast<const char*>(data), size);
    }
    bool halted() noexcept override { return m_haltAt != 0 && bytes.size() >= m_haltAt; }
    int starts = 0;
    std::string bytes;

private:
    std::size_t m_haltAt;
};
