// An assertion that stays in every build: on failure it prints the
// expression, file and line to stderr and aborts. For programming errors only.
#pragma once

namespace events_detail {
[[noreturn]] void checkFailed(const char* expression, const char* file, int line);
} // namespace events_detail

#define LAUNCHER_CHECK(expr)                                                                       \
    ((expr) ? static_cast<void>(0) : ::events_detail::checkFailed(#expr, __FILE__, __LINE__))
