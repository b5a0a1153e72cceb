/*
 * Checks a downloaded manifest in two steps and names the outcome. verifyManifest splits off the
 * trailing signature lines and tests them against the keys; the message it returns is what
 * checkSerial should then parse. No state is kept between the steps, so the caller carries the
 * message over and supplies the accepted serial.
 */
#include "integrity/manifest_check.h"

#include "integrity/manifest_serial.h"
#include "integrity/signature_lines.h"

namespace integrity {

namespace {

ManifestCheck fromLines(SignatureLines lines) {
    switch (lines) {
    case SignatureLines::Found:
        return ManifestCheck::Valid;
    case SignatureLines::None:
        return ManifestCheck::NoSignature;
    case SignatureLines::Malformed:
        return ManifestCheck::MalformedSignature;
    case SignatureLines::NotLast:
        return ManifestCheck::SignatureNotLast;
    case SignatureLines::TooMany:
        return ManifestCheck::TooManySignatures;
    }
    // Only a value outside the enumeration gets here; it is refused rather than taken as Valid.
    return ManifestCheck::MalformedSignature;
}

} // namespace

ManifestVerification verifyManifest(std::string_view bytes, const std::vector<PublicKey>& keys) {
    SignedBytes split;
    const ManifestCheck lines = fromLines(splitSignatureLines(bytes, split));
    if (lines != ManifestCheck::Valid) {
        return {lines, {}};
    }
    if (!verifiedByAnyKey(split.message, split.signatures, keys)) {
        return {ManifestCheck::BadSignature, {}};
    }
    // The message is a view into bytes, so the caller must keep that buffer alive while using it.
    return {ManifestCheck::Valid, split.message};
}

ManifestCheck checkSerial(std::string_view message, std::uint64_t accepted, std::uint64_t& serial) {
    if (!readManifestSerial(message, serial)) {
        return ManifestCheck::NoSerial;
    }
    // An equal serial passes, so the same manifest can be accepted again: with accepted 7, 6 is
    // OlderSerial while 7 and 8 are Valid.
    return serial < accepted ? ManifestCheck::OlderSerial : ManifestCheck::Valid;
}

const char* describe(ManifestCheck check) {
    switch (check) {
    case ManifestCheck::Valid:
        return "signature and serial are valid";
    case ManifestCheck::NoSignature:
        return "the manifest carries no signature";
    case ManifestCheck::MalformedSignature:
        return "a signature line of the manifest is malformed";
    case ManifestCheck::SignatureNotLast:
        return "a signature line of the manifest is followed by other text";
    case ManifestCheck::TooManySignatures:
        return "the manifest carries too many signatures";
    case ManifestCheck::BadSignature:
        return "no signature verifies under the built-in keys";
    case ManifestCheck::NoSerial:
        return "the manifest carries no serial";
    case ManifestCheck::OlderSerial:
        return "the manifest's serial is lower than one accepted before";
    }
    return "unknown check";
}

} // namespace integrity
