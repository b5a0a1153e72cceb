// Reading the value of the `softwarever` option: "<key>-<major>.<minor>".
// Pure; any thread. A refused value is said in the result, never thrown.
#pragma once

#include "report/outcome.h"
#include "startup/requested_line.h"

#include <string>

enum class SoftwareVersionRefusal {
    Malformed, // the cause says what is wrong with the value
};

using SoftwareVersionRead = Result<RequestedLine, SoftwareVersionRefusal>;

// Accepts a plain name, a "-", a decimal number, a "." and a decimal number; what
// follows the minor number is ignored ("vantorium-0.2.5" is line 0.2). The line
// has patch 0 and each number cut to its low 8 bits.
[[nodiscard]] SoftwareVersionRead parseSoftwareVersion(const std::string& value);
