// Test helper: what an unpacking left in a folder, to compare two unpackings (ours and
// bsdtar's) name by name.
#pragma once

#include <ctime>
#include <map>
#include <string>

namespace zip_corpus {

struct Node {
    bool folder = false;
    bool link = false; // bsdtar's: compared by its target alone
    std::string bytes; // a file's content; a link's target (we unpack links as such files)
    unsigned mode = 0; // permission bits of a file, where the system has them
    std::time_t modified = 0;
};

using Tree = std::map<std::string, Node>; // by path below the folder, folders with '/'

Tree readTree(const std::string& folder);

// The differences between `ours` and `reference`, one line each; empty when equal. Modes
// are compared when `modes`, times of files always.
std::string differences(const Tree& ours, const Tree& reference, bool modes);

} // namespace zip_corpus
