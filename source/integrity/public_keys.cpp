/*
 * Parses the comma-separated key list piece by piece into fixed-size keys.
 */
#include "integrity/public_keys.h"

#include "integrity/hex.h"

namespace integrity {

bool parsePublicKeys(std::string_view list, std::vector<PublicKey>& keys) {
    // Filled apart from keys, so a bad later entry cannot leave a half-replaced list.
    std::vector<PublicKey> parsed;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        PublicKey key;
        // Without a comma substr takes the whole rest; an empty piece between two commas fails on
        // its length.
        if (!fromHex(list.substr(0, comma), key)) {
            return false;
        }
        parsed.push_back(key);
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
        if (list.empty()) {
            return false; // a trailing comma
        }
    }
    keys = std::move(parsed);
    return true;
}

} // namespace integrity
