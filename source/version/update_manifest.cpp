#include "version/update_manifest.h"

#include "task/work_pool.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

namespace {

using Node = ManifestElement::Node;

constexpr std::size_t kReleasesPerRange = 2048; // fewer are read on the caller alone

// Reads the required text attribute `name`; false when it is absent.
bool readText(const Node& node, const char* name, std::string& out) {
    const char* value = node.attribute(name);
    if (value == nullptr)
        return false;
    out = value;
    return true;
}

// The optional attribute `name`, as written.
std::optional<std::string> optionalText(const Node& node, const char* name) {
    const char* value = node.attribute(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Appends the required "path" of a "delete_file" element.
bool appendDeleteFile(const Node& file, std::vector<std::string>& out) {
    const char* path = file.attribute("path");
    if (path == nullptr)
        return false;
    out.emplace_back(path);
    return true;
}

// Appends a "mirror" element: "url" required, "files" optional.
bool appendMirror(const Node& mirror, std::vector<MirrorLocation>& out) {
    MirrorLocation location;
    if (!readText(mirror, "url", location.url))
        return false;
    location.files = optionalText(mirror, "files");
    out.push_back(std::move(location));
    return true;
}

// Appends the "path" of every "delete_file" child of `element`, in order.
bool readDeleteFiles(const ManifestElement& element, std::vector<std::string>& out) {
    return element.eachChild("delete_file",
                             [&out](const Node& file) { return appendDeleteFile(file, out); });
}

// The "mirror" children of `element`, in order.
bool readMirrors(const ManifestElement& element, std::vector<MirrorLocation>& out) {
    return element.eachChild("mirror",
                             [&out](const Node& mirror) { return appendMirror(mirror, out); });
}

ArchiveAttributes readArchive(const Node& node) {
    return {optionalText(node, "size"), optionalText(node, "sha256")};
}

// Where each attribute of a release element goes: its fields, read in one pass.
struct ReleaseAttributes {
    const char* major = nullptr;
    const char* minor = nullptr;
    const char* patch = nullptr;
    const char* url = nullptr;

    void take(SoftwareRelease& release, const char* key, const char* value) {
        const std::string_view name(key);
        const auto text = [value] { return std::optional<std::string>(value); };
        if (name == "major")
            major = value;
        else if (name == "minor")
            minor = value;
        else if (name == "patch")
            patch = value;
        else if (name == "url")
            url = value;
        else if (name == "size")
            release.archive.size = text();
        else if (name == "sha256")
            release.archive.sha256 = text();
        else if (name == "files")
            release.fileList.url = text();
        else if (name == "files_sha256")
            release.fileList.sha256 = text();
        else if (name == "rollout")
            release.rollout.percent = text();
        else if (name == "rollout_since")
            release.rollout.since = text();
        else if (name == "rollout_per_day")
            release.rollout.perDay = text();
    }
};

// One release element: major, minor and patch (in that order), url, then the "delete_file" and
// "mirror" children; false at the first that is missing or badly formed.
bool readRelease(const ManifestElement& entry, SoftwareRelease& release) {
    ReleaseAttributes found;
    entry.node().eachAttribute(
        [&](const char* key, const char* value) { found.take(release, key, value); });
    if (!parseVersionField(found.major, release.version.major) ||
        !parseVersionField(found.minor, release.version.minor) ||
        !parseVersionField(found.patch, release.version.patch) || found.url == nullptr)
        return false;
    release.url = found.url;
    // Both kinds of child in one walk.
    return entry.eachChild([&release](const Node& child) {
        const std::string_view name(child.name());
        if (name == "delete_file")
            return appendDeleteFile(child, release.deleteFiles);
        return name != "mirror" || appendMirror(child, release.mirrors);
    });
}

} // namespace

bool UpdateManifest::readLauncher(const boost::filesystem::path& path,
                                  const std::string& launcherKey) {
    return readLauncher(ManifestDocument::load(path), launcherKey);
}

bool UpdateManifest::readReleases(const boost::filesystem::path& path,
                                  const std::string& softwareKey) {
    return readReleases(ManifestDocument::load(path), softwareKey);
}

bool UpdateManifest::readLauncher(const ManifestDocument& document,
                                  const std::string& launcherKey) {
    if (!document.hasRoot())
        return false;
    const std::vector<ManifestElement>& children = document.children();
    const auto entry =
        std::find_if(children.begin(), children.end(),
                     [&](const ManifestElement& child) { return child.name() == launcherKey; });
    if (entry == children.end())
        return false;
    const Node node = entry->node();
    if (!readText(node, "version", launcherVersion) || !readText(node, "url", launcherUrl))
        return false;
    launcherArchive = readArchive(node);
    std::vector<MirrorLocation> mirrors;
    if (!readMirrors(*entry, mirrors))
        return false;
    launcherMirrors.clear();
    for (MirrorLocation& mirror : mirrors)
        launcherMirrors.push_back(std::move(mirror.url));
    return readDeleteFiles(*entry, launcherDeleteFiles);
}

bool UpdateManifest::readReleases(const ManifestDocument& document,
                                  const std::string& softwareKey) {
    if (!document.hasRoot())
        return false;
    std::vector<const ManifestElement*> entries;
    for (const ManifestElement& child : document.children()) {
        if (child.name() == softwareKey)
            entries.push_back(&child);
    }
    // Releases are independent: read side by side, each into its place. What stands before
    // the first one that fails (in document order) is kept, as a reading in order keeps it.
    const std::size_t first = releases.size();
    releases.resize(first + entries.size());
    std::atomic<std::size_t> failed{entries.size()};
    work_pool::forEachRange(
        entries.size(), kReleasesPerRange, [&](std::size_t begin, std::size_t end) {
            for (std::size_t index = begin; index < end && index < failed; ++index) {
                if (!readRelease(*entries[index], releases[first + index])) {
                    std::size_t seen = failed;
                    while (index < seen && !failed.compare_exchange_weak(seen, index)) {
                    }
                    return;
                }
            }
        });
    releases.resize(first + failed);
    return failed == entries.size();
}

std::vector<std::string> SoftwareRelease::mirrorUrls() const {
    std::vector<std::string> urls;
    for (const MirrorLocation& mirror : mirrors) {
        urls.push_back(mirror.url);
    }
    return urls;
}

std::vector<std::string> SoftwareRelease::fileListMirrorUrls() const {
    std::vector<std::string> urls;
    for (const MirrorLocation& mirror : mirrors) {
        if (mirror.files) {
            urls.push_back(*mirror.files);
        }
    }
    return urls;
}
