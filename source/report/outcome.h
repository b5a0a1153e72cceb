// What a step that can fail returns: success (with the value it makes, for a Result), or a
// failure of a kind the caller acts on with the one cause line it reports (no "Error[...]"
// prefix, no final full stop). Every layer names its own kinds; nothing is thrown.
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

// What a step that makes a value returns: the value, or a failure as an Outcome says it.
template <typename T, typename Kind> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {} // success

    [[nodiscard]] static Result failure(Kind kind, std::string cause) {
        return Result(Outcome<Kind>::failure(kind, std::move(cause)));
    }

    [[nodiscard]] bool ok() const { return m_outcome.ok(); }
    explicit operator bool() const { return ok(); }
    // Of a success only.
    [[nodiscard]] T& value() { return *m_value; }
    [[nodiscard]] const T& value() const { return *m_value; }
    // Of a failure only.
    [[nodiscard]] Kind kind() const { return m_outcome.kind(); }
    [[nodiscard]] const std::string& cause() const { return m_outcome.cause(); }
    [[nodiscard]] const Outcome<Kind>& outcome() const { return m_outcome; }

private:
    explicit Result(Outcome<Kind> failed) : m_outcome(std::move(failed)) {}

    std::optional<T> m_value;
    Outcome<Kind> m_outcome;
};
