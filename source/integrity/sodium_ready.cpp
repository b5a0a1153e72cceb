#include "integrity/sodium_ready.h"

#include <sodium.h>

namespace integrity::detail {

bool sodiumReady() {
    // sodium_init may run more than once and from several threads; the static
    // only saves the repeated calls.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace integrity::detail
