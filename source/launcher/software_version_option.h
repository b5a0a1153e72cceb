// Reading the value of the `softwarever` option: "<key>-<major>.<minor>".
// Pure; any thread. A refused value is reported through `reason`, never thrown.
#pragma once

#include "version/version_number.h"

#include <string>

// Fills key and version (patch 0, each number cut to its low 8 bits) when the
// value is a plain name, a "-", a decimal number, a "." and a decimal number.
// Otherwise false with `reason` saying what is wrong; key and version untouched.
[[nodiscard]] bool parseSoftwareVersion(const std::string& value, std::string& key,
                                        VersionNumber& version, std::string& reason);
