// The update manifest "version_update_info.xml": the launcher entry and the
// releases of one software key. Readers print nothing; see the .cpp for rules.
#pragma once

#include "version/version_number.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

struct SoftwareRelease {
    VersionNumber version;
    std::string url;
    std::vector<std::string> deleteFiles;
};

struct UpdateManifest {
    std::string launcherVersion;
    std::string launcherUrl;
    std::vector<std::string> launcherDeleteFiles;
    std::vector<SoftwareRelease> releases;

    // Sets launcherVersion and launcherUrl and appends the delete paths of the
    // first root child named `launcherKey`. Nothing is emptied first; on false
    // what was stored before the failure stays.
    bool readLauncher(const boost::filesystem::path& path, const std::string& launcherKey);

    // Appends one release per root child named `softwareKey`, in document order.
    bool readReleases(const boost::filesystem::path& path, const std::string& softwareKey);
};
