/*
 * Reports a failed check and ends the process, flushing first because abort need not flush
 * streams.
 */
#include "events/check.h"

#include <cstdio>
#include <cstdlib>

namespace events_detail {

void checkFailed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace events_detail
