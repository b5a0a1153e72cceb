// The list of trusted public keys as the build setting LAUNCHER_PUBLIC_KEYS
// spells it. Pure function, any thread.
#pragma once

#include "integrity/ed25519.h"

#include <string_view>
#include <vector>

namespace integrity {

// Reads a comma-separated list of Ed25519 public keys, each 64 hex digits
// (either case), no blanks; the empty text is the empty list. Replaces `keys`
// on success; on false (any other text) `keys` is left as it was.
[[nodiscard]] bool parsePublicKeys(std::string_view list, std::vector<PublicKey>& keys);

} // namespace integrity
