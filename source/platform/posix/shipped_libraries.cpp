#include "platform/shipped_libraries.h"

// Shared libraries come from the system's library path here.
const std::vector<const char*>& shippedLibraries() {
    static const std::vector<const char*> s_none;
    return s_none;
}
