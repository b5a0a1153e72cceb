// The launcher folder's install id (InstallLayout::installId): random text made once per
// folder and kept there, from which the staged rollout draws the folder's buckets. It is
// read here and hashed; it is never sent anywhere. Called from the workflow's thread.
#pragma once

#include "report/outcome.h"

#include <boost/filesystem/path.hpp>

#include <string>

enum class InstallIdFault {
    NotStored, // a new id could not be written: it holds for this run only
};

struct [[nodiscard]] InstallId {
    std::string id;
    Outcome<InstallIdFault> stored; // success when the id was read or written
};

// The id in the file at `path`: its first line, when that is 1-128 printable ASCII
// characters without spaces. Otherwise (no file, damage) a new id of 32 hex digits is made
// and written there atomically; when it cannot be written, `stored` says why.
[[nodiscard]] InstallId loadOrMakeInstallId(const boost::filesystem::path& path);
