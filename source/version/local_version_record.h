// The local version file "<key>.version": the line opened last and the
// installed patch of each line.
#pragma once

#include "version/version_number.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// The outcome of a save: empty `failure` when every byte reached the file.
struct [[nodiscard]] SaveResult {
    std::string failure;
    explicit operator bool() const { return failure.empty(); }
};

struct LocalVersionRecord {
    VersionNumber latestOpen;            // patch is never stored
    std::vector<VersionNumber> software; // one entry per installed line

    // Sets latestOpen and appends to software; on false the partial state stays.
    bool load(const boost::filesystem::path& path);

    // Writes the whole record, replacing the file atomically (a temporary file
    // beside it, renamed over it); a failure leaves the old file, prints nothing
    // and says what failed.
    SaveResult save(const boost::filesystem::path& path) const;

    // The first installed entry of wanted's line, or wanted's line at patch 0.
    VersionNumber installedVersion(const VersionNumber& wanted) const;

    // Replaces the patch of the entry of the same line, or appends the version.
    void recordInstalled(const VersionNumber& version);
};
