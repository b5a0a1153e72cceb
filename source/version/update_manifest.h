// The update manifest "version_update_info.xml": the launcher entry and the
// releases of one software key. Readers print nothing; see the .cpp for rules.
#pragma once

#include "version/manifest_document.h"
#include "version/version_number.h"

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <vector>

// The zip's size="BYTES" and sha256="HEX" as the entry spells them, each
// absent or its raw text; integrity::parseArchiveDigest reads them.
struct ArchiveAttributes {
    std::optional<std::string> size;
    std::optional<std::string> sha256;

    bool empty() const { return !size && !sha256; }
};

// The release's file list, files="URL" and files_sha256="HEX" as the entry spells them,
// each absent or its raw text. The list lets an installed line fetch only what changed.
struct FileListAttributes {
    std::optional<std::string> url;
    std::optional<std::string> sha256;

    bool empty() const { return !url && !sha256; }
};

// The release's staged rollout, rollout="P", rollout_since="YYYY-MM-DDTHH:MM:SSZ" and
// rollout_per_day="Q" as the entry spells them, each absent or its raw text;
// launcher/rollout.h reads them.
struct RolloutAttributes {
    std::optional<std::string> percent;
    std::optional<std::string> since;
    std::optional<std::string> perDay;

    bool empty() const { return !percent && !since && !perDay; }
};

struct SoftwareRelease {
    VersionNumber version;
    std::string url;
    std::vector<std::string> deleteFiles;
    ArchiveAttributes archive;
    FileListAttributes fileList;
    RolloutAttributes rollout;
};

struct UpdateManifest {
    std::string launcherVersion;
    std::string launcherUrl;
    std::vector<std::string> launcherDeleteFiles;
    ArchiveAttributes launcherArchive;
    std::vector<SoftwareRelease> releases;

    // Sets launcherVersion, launcherUrl and launcherArchive and appends the delete paths of the
    // first root child named `launcherKey`. Nothing is emptied first; on false
    // what was stored before the failure stays.
    bool readLauncher(const boost::filesystem::path& path, const std::string& launcherKey);

    // Appends one release per root child named `softwareKey`, in document order.
    bool readReleases(const boost::filesystem::path& path, const std::string& softwareKey);

    // The same two readers over a document parsed before (the workflow parses the
    // manifest once and reads both parts from it).
    bool readLauncher(const ManifestDocument& document, const std::string& launcherKey);
    bool readReleases(const ManifestDocument& document, const std::string& softwareKey);
};
