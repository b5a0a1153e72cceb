#include "transfer/zip_entry_path.h"

// BaseItself::Allowed matches entryTargets, so a name for the folder itself passes in both.
bool isSafeEntryName(const std::string& name) {
    return normalizeInside(name, BaseItself::Allowed).has_value();
}

InsideResolver entryTargets(const boost::filesystem::path& destination) {
    return InsideResolver(destination, BaseItself::Allowed);
}
