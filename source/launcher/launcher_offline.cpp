// Starting an installed line without the manifest, offered when the manifest
// cannot be fetched.
#include "launcher/launcher.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace fs = boost::filesystem;

namespace {

// The line is in the key's version file and its executable stands.
bool installed(const InstallLayout& layout, const RequestedLine& line) {
    LocalVersionRecord record;
    if (!record.load(layout.versionFile(line.key)))
        return false;
    const bool recorded =
        std::any_of(record.software.begin(), record.software.end(),
                    [&](const VersionNumber& entry) { return sameLine(entry, line.version); });
    boost::system::error_code error;
    return recorded && fs::is_regular_file(layout.lineExecutable(line.key, line.version), error);
}

} // namespace

std::optional<RequestedLine> Launcher::installedLineToStart(const std::string& defaultKey) const {
    if (requestedLine && installed(layout, *requestedLine))
        return requestedLine;
    LocalVersionRecord record;
    if (defaultKey.empty() || !record.load(layout.versionFile(defaultKey)))
        return std::nullopt;
    const RequestedLine last{defaultKey, record.latestOpen};
    return installed(layout, last) ? std::optional<RequestedLine>(last) : std::nullopt;
}

void Launcher::startInstalledLine(const RequestedLine& line) {
    softwareKey = line.key;
    localVersions = std::make_unique<LocalVersionRecord>();
    (void)localVersions->load(layout.versionFile(line.key));
    startSoftware(localVersions->installedVersion(line.version));
}
