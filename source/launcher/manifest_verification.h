// The downloaded manifest, read from disk and parsed once. What a launcher built with
// public keys checks on it before anything is read from it: a signature under one of the
// keys, the site it names against the launcher's own (LAUNCHER_SITE), then the serial
// against the highest one this launcher folder accepted ("manifest.serial"), which is
// raised only after both passed. Runs on the thread that drives the workflow.
#pragma once

#include "integrity/ed25519.h"
#include "report/outcome.h"
#include "version/manifest_document.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <vector>

// What binds a manifest to this launcher beside its keys (build settings).
struct ManifestBinding {
    std::string site;            // LAUNCHER_SITE: the site="NAME" a manifest must carry
    std::uint64_t minSerial = 0; // LAUNCHER_MIN_SERIAL: accepted before any manifest.serial
    std::int64_t now = 0;        // seconds since 1970 (UTC), against the manifest's expires=
};

// Why a manifest was refused: the kind the user is shown a cause for, beside the line.
enum class ManifestRefusal {
    Unreadable,      // the downloaded file cannot be read
    Signature,       // no signature line verifies, or the lines are malformed
    Site,            // no site, or another site than this launcher's
    MalformedExpiry, // expires= is no UTC time
    Expired,         // expires= has passed
    SerialUnread,    // the serial accepted before cannot be read
    NoSerial,        // the manifest carries no serial
    SerialTooHigh,   // above the highest serial a manifest may carry
    OlderSerial,     // lower than the serial accepted before
};

struct ManifestRead {
    Outcome<ManifestRefusal> verdict; // success when the manifest passed
    ManifestDocument document;        // when it passed: the verified bytes, parsed
};

// Reads `manifest` once. Without keys it is parsed whole and never refused (a file that
// cannot be read or parsed gives a document without root). With keys, a refused `verdict` has the
// kind and the one cause for the stage's console line (which check failed), and only the signed
// bytes are parsed. An unreadable or damaged `serialFile` fails too: accepting any serial then
// would let an old manifest roll the folder back. A serial that passed but cannot be saved is
// reported on a line of its own and does not fail the manifest, which is genuine. A manifest
// of another site, or one that expired, is refused before anything is saved; with no serial
// file (a fresh install) the serial must still reach binding.minSerial.
[[nodiscard]] ManifestRead readDownloadedManifest(const boost::filesystem::path& manifest,
                                                  const std::vector<integrity::PublicKey>& keys,
                                                  const boost::filesystem::path& serialFile,
                                                  const ManifestBinding& binding);
