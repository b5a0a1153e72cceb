// What a launcher built with public keys checks on a downloaded manifest, in
// this order: its signature lines, a signature under one of the keys, and its
// serial against the highest one accepted before. Pure functions, any thread;
// they print nothing, the caller prints describe() in its one console line.
#pragma once

#include "integrity/ed25519.h"
#include "version/manifest_document.h"

#include <cstdint>
#include <string>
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
    NoSite,             // the root names no site="NAME"
    OtherSite,          // the root names another site than the launcher's
    NoSerial,           // the root has no serial="N" of plain decimal digits, or no root
    SerialTooHigh,      // the serial is above kMaxSerial
    OlderSerial,        // the serial is lower than the one accepted before
    MalformedExpiry,    // expires= is not "YYYY-MM-DDTHH:MM:SSZ"
    Expired,            // expires= is not later than now
};

struct ManifestVerification {
    ManifestCheck check = ManifestCheck::NoSignature;
    std::string_view message; // the signed bytes (a prefix of the manifest) when Valid
};

// Checks the signature lines of the raw manifest bytes and the signatures under
// `keys`. With no keys nothing verifies (BadSignature).
[[nodiscard]] ManifestVerification verifyManifest(std::string_view bytes,
                                                  const std::vector<PublicKey>& keys);

// Reads site="NAME" of the verified message into `site`: Valid when it is `expected`,
// NoSite or OtherSite otherwise. Parse only verified bytes.
[[nodiscard]] ManifestCheck checkSite(const ManifestDocument& message, const std::string& expected,
                                      std::string& site);

// Reads expires="YYYY-MM-DDTHH:MM:SSZ" (UTC) of the verified message into `expires`: Valid
// when absent or later than `now` (seconds since 1970-01-01T00:00:00Z), MalformedExpiry or
// Expired otherwise. Parse only verified bytes.
[[nodiscard]] ManifestCheck checkExpiry(const ManifestDocument& message, std::int64_t now,
                                        std::string& expires);

// Seconds since 1970-01-01T00:00:00Z of "YYYY-MM-DDTHH:MM:SSZ"; false for any other text.
[[nodiscard]] bool parseUtcTime(std::string_view text, std::int64_t& seconds);

// Reads the serial of the verified message into `serial` and compares it with
// `accepted`, the highest serial accepted before (0 when none): Valid when not
// lower, NoSerial, SerialTooHigh or OlderSerial otherwise. Parse only verified bytes.
[[nodiscard]] ManifestCheck checkSerial(const ManifestDocument& message, std::uint64_t accepted,
                                        std::uint64_t& serial);

// A short English text for the console line, e.g. "no signature verifies under the built-in keys".
[[nodiscard]] const char* describe(ManifestCheck check);

} // namespace integrity
