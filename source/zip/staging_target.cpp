#include "zip/staging_target.h"

#include "layout/path_inside.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr std::uint64_t s_minReserve = std::uint64_t(64) << 20;
constexpr std::uint64_t s_reserveCheckBytes = std::uint64_t(1) << 20;

// The parts of an entry name below the root ("." and ".." applied, both separators
// counted), or nothing when the name leaves the root.
std::optional<std::vector<std::string>> nameParts(const std::string& name) {
    const std::optional<fs::path> relative = normalizeInside(name, BaseItself::Allowed);
    if (!relative)
        return std::nullopt;
    std::vector<std::string> parts;
    for (const fs::path& part : *relative)
        parts.push_back(part.string());
    return parts;
}

} // namespace

bool StagingTarget::makeFolder(const std::string& path, std::string& why) {
    if (m_madeFolders.count(path))
        return true;
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::symlink_file) {
        why = "folder <" + path + "> is a link";
        return false;
    }
    if (status.type() == fs::file_not_found) {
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
    const std::optional<std::vector<std::string>> found = nameParts(name);
    if (!found) {
        why = "path check of entry <" + name + ">";
        return false;
    }
    const std::vector<std::string>& parts = *found;
    path = m_root;
    if (!makeFolder(path, why))
        return false;
    const std::size_t folders = includeLast || parts.empty() ? parts.size() : parts.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
        path = (fs::path(path) / parts[i]).string();
        if (!makeFolder(path, why))
            return false;
    }
    if (!includeLast && !parts.empty())
        path = (fs::path(path) / parts.back()).string();
    return true;
}

bool StagingTarget::prepareFile(const std::string& name, std::string& path, std::string& why) {
    const std::optional<std::vector<std::string>> parts = nameParts(name);
    if (!parts || parts->empty()) {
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

std::string StagingTarget::placeOf(const std::string& name) const {
    const std::optional<std::vector<std::string>> parts = nameParts(name);
    if (!parts)
        return std::string();
    fs::path path = m_root;
    for (const std::string& part : *parts)
        path /= part;
    return path.string();
}

std::uint64_t diskReserveFor(std::uint64_t capacity) {
    return std::max(s_minReserve, capacity / 100);
}

bool StagingTarget::keepReserve(std::uint64_t bytes, std::uint64_t written, std::string& why) {
    if (bytes <= m_writable) {
        m_writable -= bytes;
        m_kept += bytes;
        return true;
    }
    boost::system::error_code ec;
    const fs::space_info space = fs::space(m_root, ec);
    if (ec) {
        m_writable = s_reserveCheckBytes;
        m_kept += bytes;
        return true;
    }
    // What workers still have to write is not off the free space yet.
    const std::uint64_t pending = m_kept > written ? m_kept - written : 0;
    const std::uint64_t reserve = diskReserveFor(space.capacity);
    const std::uint64_t held = reserve + pending;
    if (space.available < held || space.available - held < bytes) {
        why = "free space of <" + m_root + "> would fall below the reserve of " +
              std::to_string(reserve) + " bytes (" + std::strerror(ENOSPC) + ")";
        return false;
    }
    m_writable = std::min(space.available - held - bytes, s_reserveCheckBytes);
    m_kept += bytes;
    return true;
}
