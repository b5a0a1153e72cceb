// Zip entry names as this program's narrow path text, the text that boost paths and
// openFile take. Pure; any thread; no throw.
#pragma once

#include <optional>
#include <string>

// `stored`, an entry's name as the archive holds it, as path text; `utf8Flag` is bit 11
// (language encoding) of the entry's general-purpose flags. On Windows path text is UTF-8:
// a flagged name must be valid UTF-8, and any other name is read in the system's ANSI code
// page (Chinese zip tools store GBK names without the flag); nothing when the name is not
// valid in its encoding (a single-byte code page reads every byte, so there a name of
// another code page cannot be told apart). Elsewhere names are the file system's bytes and
// come back unchanged, flag or not.
[[nodiscard]] std::optional<std::string> zipEntryPathText(const std::string& stored, bool utf8Flag);
