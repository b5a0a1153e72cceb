// The version line that the command line asks for ("softwarever").
#pragma once

#include "version/version_number.h"

#include <string>

struct RequestedLine {
    std::string key;
    VersionNumber version; // patch 0: only major and minor matter
};
