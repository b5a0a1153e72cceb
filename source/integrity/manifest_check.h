// What a launcher built with public keys checks on a downloaded manifest, in
// this order: its signature lines, a signature under one of the keys, and its
// serial against the highest one accepted before. Pure functions, any thread;
// they print nothing, the caller prints describe() in its one console line.
#pragma once

#include "integrity/ed25519.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace integrity {

enum class ManifestCheck {
    Valid,
    NoSignature,        // no signature line
    MalformedSignature, // a signature line that is not exact
    SignatureNotLast,   // a signature line followed by other text
    TooManySignatures,  // more than kMaxSignatures
    BadSignature,       // no signature verifies under any key (changed bytes, unknown key)
    NoSerial,           // the root has no serial="N" of plain decimal digits, or no root
    OlderSerial,        // the serial is lower than the one accepted before
};

struct ManifestVerification {
    ManifestCheck check = ManifestCheck::NoSignature;
    std::string_view message; // the signed bytes (a prefix of the manifest) when Valid
};

// Checks the signature lines of the raw manifest bytes and the signatures under
// `keys`. With no keys nothing verifies (BadSignature).
[[nodiscard]] ManifestVerification verifyManifest(std::string_view bytes,
                                                  const std::vector<PublicKey>& keys);

// Reads the serial of the verified message into `serial` and compares it with
// `accepted`, the highest serial accepted before (0 when none): Valid when not
// lower, NoSerial or OlderSerial otherwise. Parse only verified bytes.
[[nodiscard]] ManifestCheck checkSerial(std::string_view message, std::uint64_t accepted,
                                        std::uint64_t& serial);

// A short English text for the console line, e.g. "no signature verifies under the built-in keys".
[[nodiscard]] const char* describe(ManifestCheck check);

} // namespace integrity
