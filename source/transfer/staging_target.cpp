#include "transfer/staging_target.h"

#include "transfer/zip_entry_path.h"

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// The parts of a safe entry name, "." and ".." resolved, both separators counted.
std::vector<std::string> nameParts(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == ".." && !parts.empty())
                parts.pop_back(); // a safe name never climbs above the root
            else if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    return parts;
}

} // namespace

bool StagingTarget::makeFolder(const std::string& path, std::string& why) {
    if (m_madeFolders.count(path))
        return true;
    boost::system::error_code ec;
    // symlink_status looks at the link itself, where status would follow it and report a folder. A
    // look that fails for another reason than a missing path gives neither type below and ends as
    // "is no folder".
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::symlink_file) {
        why = "folder <" + path + "> is a link";
        return false;
    }
    if (status.type() == fs::file_not_found) {
        // create_directory returns false without an error when a folder is already there; only one
        // made by this very call is accepted.
        if (!fs::create_directory(path, ec) && !ec) {
            why = "create_directory <" + path + ">"; // appeared meanwhile
            return false;
        }
        if (ec) {
            why = "create_directory <" + path + ">";
            return false;
        }
    } else if (status.type() != fs::directory_file) {
        why = "folder <" + path + "> is no folder";
        return false;
    }
    m_madeFolders.insert(path);
    return true;
}

bool StagingTarget::makeFolders(const std::string& name, bool includeLast, std::string& path,
                                std::string& why) {
    if (!isSafeEntryName(name)) {
        why = "path check of entry <" + name + ">";
        return false;
    }
    const std::vector<std::string> parts = nameParts(name);
    path = m_root;
    if (!makeFolder(path, why))
        return false;
    const std::size_t folders = includeLast || parts.empty() ? parts.size() : parts.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
        path = joinEntryPath(path, parts[i]);
        if (!makeFolder(path, why))
            return false;
    }
    if (!includeLast && !parts.empty())
        path = joinEntryPath(path, parts.back());
    return true;
}

bool StagingTarget::prepareFile(const std::string& name, std::string& path, std::string& why) {
    if (!isSafeEntryName(name) || nameParts(name).empty()) {
        why = "path check of entry <" + name + ">";
        return false;
    }
    if (!makeFolders(name, false, path, why))
        return false;
    boost::system::error_code ec;
    const fs::file_type type = fs::symlink_status(path, ec).type();
    if (type == fs::symlink_file) {
        why = "entry <" + name + "> is a link";
        return false;
    }
    if (type != fs::file_not_found) {
        why = "entry <" + name + "> already unpacked";
        return false;
    }
    return true;
}

bool StagingTarget::prepareFolder(const std::string& name, std::string& path, std::string& why) {
    return makeFolders(name, true, path, why);
}
