// Reading the value of the `softwarever` option: "<key>-<major>.<minor>".
// Pure; any thread. A refused value is said in the result, never thrown.
#pragma once

#include "startup/requested_line.h"

#include <optional>
#include <string>

struct [[nodiscard]] SoftwareVersionRead {
    std::optional<RequestedLine> line; // set when the value was accepted
    std::string refusal;               // otherwise what is wrong with it
};

// Accepts a plain name, a "-", a decimal number, a "." and a decimal number; what
// follows the minor number is ignored ("vantorium-0.2.5" is line 0.2). The line
// has patch 0 and each number cut to its low 8 bits.
SoftwareVersionRead parseSoftwareVersion(const std::string& value);
