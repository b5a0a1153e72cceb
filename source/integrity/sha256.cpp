/*
 * Hashes a whole buffer in one call through the streaming class.
 */
#include "integrity/sha256.h"

namespace integrity {

Sha256Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

} // namespace integrity
