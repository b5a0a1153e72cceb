// What a platform call that can fail returns: success, or the system's reason for the
// failure (its message, e.g. "Permission denied", or what was refused, e.g. "not a regular
// file"). Nothing is thrown.
#pragma once

#include <string>
#include <utility>

class [[nodiscard]] SystemOutcome {
public:
    SystemOutcome() = default; // success

    [[nodiscard]] static SystemOutcome failure(std::string reason) {
        SystemOutcome failed;
        failed.m_failed = true;
        failed.m_reason = std::move(reason);
        return failed;
    }

    [[nodiscard]] bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Of a failure only.
    [[nodiscard]] const std::string& reason() const { return m_reason; }

private:
    bool m_failed = false;
    std::string m_reason;
};
