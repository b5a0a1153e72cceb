// The file list of a release, as tools/publish writes it beside the zip (format in
// tools/README.md, "File list of a release"). Pure parsing, callable from any thread.
#pragma once

#include "install/install_outcome.h"

#include <cstdint>
#include <string>
#include <vector>

struct FileListEntry {
    std::uint64_t offset = 0; // of the entry's local header in the zip
    std::uint64_t length = 0; // local header, data and data descriptor
    std::uint64_t size = 0;   // unpacked
    unsigned mode = 0;        // Unix permission bits, at most 0777
    std::string sha256;       // of the unpacked content, 64 lower-case hex digits
    std::string name;         // as stored in the zip; folders end with "/"

    bool folder() const { return !name.empty() && name.back() == '/'; }
};

struct FileList {
    std::uint64_t zipSize = 0;
    std::vector<FileListEntry> entries; // in zip order: ascending, non-overlapping records
};

// Reads `text` (the whole list). A FileList failure saying where (e.g. "line 3: SHA-256") for
// anything other than the format: a wrong first line, a line without its six fields, a number
// with a sign or leading zero, records out of order, overlapping or past the zip's end, a
// name that is unsafe (see isSafeEntryName), empty or given twice.
[[nodiscard]] install::InstallResult<FileList> parseFileList(const std::string& text);
