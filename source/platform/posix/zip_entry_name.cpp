/*
 * Hands the stored entry name back unchanged, whatever the flag.
 */
#include "platform/zip_entry_name.h"

std::optional<std::string> zipEntryPathText(const std::string& stored, bool) {
    return stored;
}
