// The names of one archive's entries as they are unpacked: every name once, and no two
// that differ only in case (Windows, and macOS by default, would land them in one file).
// Case is folded for the Latin, Greek and Cyrillic letters of UTF-8 path text (bytes of
// other encodings for ASCII letters). Memory stays flat in the entry count: each entry's
// path once in one buffer, and a table of hashes of its folded folders and name that
// refers into it; a hash that matches is confirmed on the real names, so a collision costs
// a comparison and never decides. One unpacking thread; never throws beyond allocation.
#pragma once

#include "zip/zip_outcome.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZipNameSet {
public:
    // One step of the hash over the folded characters of a path; tests give one that makes
    // every path collide.
    using HashStep = std::uint64_t (*)(std::uint64_t hash, std::uint32_t unit);
    static std::uint64_t fnvStep(std::uint64_t hash, std::uint32_t unit);

    explicit ZipNameSet(HashStep step = fnvStep) : m_step(step) {}

    // Records entry `pathName` (path text, '/' or '\\' between parts; a folder entry when
    // `folder`). A Duplicate failure when an entry of that name came before, or when it or
    // one of its folders is spelt with other case than an earlier entry's.
    [[nodiscard]] ZipOutcome add(const std::string& pathName, bool folder);

    // Entries recorded, and the path of the index-th: its parts ("." dropped, ".." applied)
    // joined by '/'.
    std::size_t size() const { return m_starts.size(); }
    std::string path(std::size_t index) const;

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t place = 0; // start in m_paths << 24 | length << 6 | marks; 0: free
    };

    [[nodiscard]] ZipOutcome visit(std::uint64_t hash, std::uint64_t start, std::size_t length,
                                   unsigned mark, const std::string& pathName);
    bool sameFolded(const Slot& slot, std::uint64_t start, std::size_t length) const;
    void grow();

    HashStep m_step;
    std::string m_paths;                 // every entry's path, one after the other
    std::vector<std::uint64_t> m_starts; // where each begins in m_paths
    std::vector<Slot> m_slots;           // by hash of a folded path or folder, probed linearly
    std::size_t m_used = 0;
};
