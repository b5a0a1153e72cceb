// The software this launcher serves, compiled in.
#pragma once

#include <cstddef>

struct SoftwareEntry {
    const char* key;         // manifest element, folders, version file, executable
    const char* displayName; // the selector's button label
    const char* properName;  // the name in progress and error texts
};

extern const SoftwareEntry s_software_table[];
extern const std::size_t s_software_table_size;
