/*
 * Records what lies below a folder as a map from relative path to content, mode and time, then
 * words how two such maps differ. readTree does all the disk access; differences works on the
 * finished maps alone, and the names readTree builds are the keys it matches on.
 */
#include "zip_corpus_tree.h"

#include "support/files.h"
#include "support/platform_facts.h"

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace zip_corpus {

Tree readTree(const std::string& folder) {
    Tree tree;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        const fs::path& path = it->path();
        const std::string name = path.lexically_relative(folder).generic_string();
        Node node;
        // Does not follow links, so a link to a folder is recorded as a link and a dangling one
        // still has a type.
        const fs::file_status status = fs::symlink_status(path);
        if (status.type() == fs::symlink_file) {
            node.link = true;
            node.bytes = fs::read_symlink(path).string();
            tree[name] = node;
            continue;
        }
        // A folder keeps mode and time 0, so differences finds those equal for two folders.
        node.folder = fs::is_directory(status);
        if (!node.folder) {
            node.bytes = test_support::read_file(path.string());
            node.modified = fs::last_write_time(path);
            if (test_support::hasUnixModes())
                node.mode = test_support::unixModeOf(path.string());
        }
        // A folder "a" becomes "a/", so a file "a" in the other tree counts as one missing and one
        // more.
        tree[node.folder ? name + "/" : name] = node;
    }
    return tree;
}

std::string differences(const Tree& ours, const Tree& reference, bool modes) {
    std::string text;
    for (const auto& [name, node] : reference) {
        const auto found = ours.find(name);
        if (found == ours.end()) {
            text += "missing <" + name + ">\n";
            continue;
        }
        const Node& our = found->second;
        if (our.bytes != node.bytes)
            text += "other bytes in <" + name + ">\n";
        // Our side holds a plain file here, whose time and mode need not match.
        if (node.link)
            continue;
        if (our.modified != node.modified)
            text += "time of <" + name + ">: " + std::to_string(our.modified) + ", bsdtar's " +
                    std::to_string(node.modified) + "\n";
        if (modes && our.mode != node.mode)
            text += "mode of <" + name + ">: " + std::to_string(our.mode) + ", bsdtar's " +
                    std::to_string(node.mode) + "\n";
    }
    for (const auto& [name, node] : ours) {
        if (!reference.count(name))
            text += "more: <" + name + ">\n";
    }
    return text;
}

} // namespace zip_corpus
