// What a step that can fail returns: success, or a failure of a kind the caller acts on
// with the one cause line it reports (no "Error[...]" prefix, no final full stop). Every
// layer names its own kinds; nothing is thrown.
#pragma once

#include <optional>
#include <string>
#include <utility>

template <typename Kind> class [[nodiscard]] Outcome {
public:
    Outcome() = default; // success

    [[nodiscard]] static Outcome failure(Kind kind, std::string cause) {
        Outcome failed;
        failed.m_kind = kind;
        failed.m_cause = std::move(cause);
        return failed;
    }

    [[nodiscard]] bool ok() const { return !m_kind.has_value(); }
    explicit operator bool() const { return ok(); }
    // Of a failure only.
    [[nodiscard]] Kind kind() const { return *m_kind; }
    [[nodiscard]] const std::string& cause() const { return m_cause; }

private:
    std::optional<Kind> m_kind;
    std::string m_cause;
};
