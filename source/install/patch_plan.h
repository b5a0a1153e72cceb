// What a patch update takes from the installed line and what it fetches from the new zip,
// planned from the release's file list and the hashes of the installed files. Pure,
// callable from any thread.
#pragma once

#include "http/byte_range.h"
#include "install/file_list.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct InstalledFile {
    std::string sha256; // of its content, 64 lower-case hex digits
    unsigned mode = 0;  // its permission bits
};

struct PatchPlan {
    // Indices into the list's entries, ascending.
    std::vector<std::size_t> linked;  // same content and mode: hard-link (else copy) into staging
    std::vector<std::size_t> copied;  // same content, other mode: copy, then set the list's mode
    std::vector<std::size_t> folders; // made in the staging folder
    std::vector<std::size_t> fetched; // unpacked from the fetched ranges
    // Ascending and disjoint; each holds whole records, so that the bytes of all ranges in
    // order are a sequence of local headers with their data.
    std::vector<ByteRange> ranges;
    std::uint64_t fetchBytes = 0; // sum of the ranges' lengths
};

struct PatchPlanOptions {
    // Records between two fetched ones are fetched too (and then unpacked, not staged)
    // when together they are at most this long: one request instead of two.
    std::uint64_t maxGap = 0;
};

// `installed` maps entry names to what the installed line holds under that name; names
// that are missing there (or hashed differently) are fetched.
PatchPlan planPatch(const FileList& list, const std::map<std::string, InstalledFile>& installed,
                    const PatchPlanOptions& options = {});
