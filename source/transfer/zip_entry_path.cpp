#include "transfer/zip_entry_path.h"

#include "layout/path_inside.h"

bool isSafeEntryName(const std::string& name) {
    return normalizeInside(name, BaseItself::Allowed).has_value();
}

std::optional<boost::filesystem::path> entryTarget(const boost::filesystem::path& destination,
                                                   const std::string& name) {
    return resolveInside(destination, name, BaseItself::Allowed);
}
