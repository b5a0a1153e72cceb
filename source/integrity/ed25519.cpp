/*
 * Verifies detached Ed25519 signatures with libsodium, trying each signature under each key until
 * one pair passes.
 */
#include "integrity/ed25519.h"

#include "integrity/sodium_ready.h"

#include <sodium.h>

namespace integrity {

bool verifySignature(std::string_view message, const Signature& signature, const PublicKey& key) {
    // The raw pointers below carry no length, so the array sizes must equal what libsodium reads.
    static_assert(sizeof(Signature) == crypto_sign_BYTES);
    static_assert(sizeof(PublicKey) == crypto_sign_PUBLICKEYBYTES);
    // A library that failed to start counts as a failed verification.
    if (!detail::sodiumReady()) {
        return false;
    }
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}

bool verifiedByAnyKey(std::string_view message, const std::vector<Signature>& signatures,
                      const std::vector<PublicKey>& keys) {
    // One valid pair suffices: signatures under unlisted keys may stand beside it.
    for (const Signature& signature : signatures) {
        for (const PublicKey& key : keys) {
            if (verifySignature(message, signature, key)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace integrity
