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

ZipOutcome unsafe(std::string cause) {
    return ZipOutcome::failure(ZipStreamFailure::UnsafeName, std::move(cause));
}

} // namespace

ZipOutcome StagingTarget::makeFolder(const std::string& path) {
    if (m_madeFolders.count(path))
        return {};
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::symlink_file)
        return unsafe("folder <" + path + "> is a link");
    if (status.type() == fs::file_not_found) {
        // A false without an error: the folder appeared meanwhile.
        if (!fs::create_directory(path, ec) || ec)
            return unsafe("create_directory <" + path + ">");
    } else if (status.type() != fs::directory_file) {
        return unsafe("folder <" + path + "> is no folder");
    }
    m_madeFolders.insert(path);
    return {};
}

ZipResult<std::string> StagingTarget::makeFolders(const std::string& name, bool includeLast) {
    using Made = ZipResult<std::string>;
    const std::optional<std::vector<std::string>> found = nameParts(name);
    if (!found)
        return Made::failure(ZipStreamFailure::UnsafeName, "path check of entry <" + name + ">");
    const std::vector<std::string>& parts = *found;
    std::string path = m_root;
    if (ZipOutcome made = makeFolder(path); !made)
        return Made::failure(made.kind(), made.cause());
    const std::size_t folders = includeLast || parts.empty() ? parts.size() : parts.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
        path = (fs::path(path) / parts[i]).string();
        if (ZipOutcome made = makeFolder(path); !made)
            return Made::failure(made.kind(), made.cause());
    }
    if (!includeLast && !parts.empty())
        path = (fs::path(path) / parts.back()).string();
    return Made(std::move(path));
}

ZipResult<std::string> StagingTarget::prepareFile(const std::string& name) {
    using Prepared = ZipResult<std::string>;
    const std::optional<std::vector<std::string>> parts = nameParts(name);
    if (!parts || parts->empty())
        return Prepared::failure(ZipStreamFailure::UnsafeName,
                                 "path check of entry <" + name + ">");
    Prepared path = makeFolders(name, false);
    if (!path)
        return path;
    boost::system::error_code ec;
    const fs::file_type type = fs::symlink_status(path.value(), ec).type();
    if (type == fs::symlink_file)
        return Prepared::failure(ZipStreamFailure::UnsafeName, "entry <" + name + "> is a link");
    if (type != fs::file_not_found)
        return Prepared::failure(ZipStreamFailure::Duplicate,
                                 "entry <" + name + "> already unpacked");
    return path;
}

ZipResult<std::string> StagingTarget::prepareFolder(const std::string& name) {
    return makeFolders(name, true);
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

ZipOutcome StagingTarget::keepReserve(std::uint64_t bytes, std::uint64_t written) {
    if (bytes <= m_writable) {
        m_writable -= bytes;
        m_kept += bytes;
        return {};
    }
    boost::system::error_code ec;
    const fs::space_info space = fs::space(m_root, ec);
    if (ec) {
        m_writable = s_reserveCheckBytes;
        m_kept += bytes;
        return {};
    }
    // What workers still have to write is not off the free space yet.
    const std::uint64_t pending = m_kept > written ? m_kept - written : 0;
    const std::uint64_t reserve = diskReserveFor(space.capacity);
    const std::uint64_t held = reserve + pending;
    if (space.available < held || space.available - held < bytes)
        return ZipOutcome::failure(
            ZipStreamFailure::Write,
            "free space of <" + m_root + "> would fall below the reserve of " +
                std::to_string(reserve) + " bytes (" + std::strerror(ENOSPC) + ")");
    m_writable = std::min(space.available - held - bytes, s_reserveCheckBytes);
    m_kept += bytes;
    return {};
}
