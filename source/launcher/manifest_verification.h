// What a launcher built with public keys checks on the downloaded manifest
// before reading it: a signature under one of the keys, then the serial against
// the highest one this launcher folder accepted ("manifest.serial"), which is
// raised only after both passed. Runs on the thread that drives the workflow.
#pragma once

#include "integrity/ed25519.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// Empty when the raw bytes of `manifest` pass; else the one cause for the stage's
// console line (which check failed). An unreadable or damaged `serialFile` fails
// too: accepting any serial then would let an old manifest roll the folder back.
// A serial that passed but cannot be saved is reported on a line of its own and
// does not fail the manifest, which is genuine.
[[nodiscard]] std::string verifyDownloadedManifest(const boost::filesystem::path& manifest,
                                                   const std::vector<integrity::PublicKey>& keys,
                                                   const boost::filesystem::path& serialFile);
