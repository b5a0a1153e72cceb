// What the workflow does next, decided from what it has read. Pure: no disk, no
// network, no report; any thread. The Launcher's steps carry the plan out.
#pragma once

#include "launcher/requested_line.h"
#include "version/local_version_record.h"
#include "version/update_manifest.h"

#include <optional>
#include <string>
#include <vector>

enum class UpdateAction {
    SelfUpdate, // the manifest names another launcher: fetch `launcherUrl`
    Start,      // the wanted line is installed at the published patch: start `release`
    Install,    // download and unpack `release`, then start it
    Nothing,    // nothing to start or fetch: the workflow ends
};

struct UpdatePlan {
    UpdateAction action = UpdateAction::Nothing;
    SoftwareRelease release;           // Start and Install
    std::string launcherUrl;           // SelfUpdate
    std::string launcherVersion;       // SelfUpdate
    ArchiveAttributes launcherArchive; // SelfUpdate
};

// The software part: the wanted line is `requested` when given, else the record's
// line opened last. Its release when the record holds it at the same patch and its
// executable is on disk (a line of `linesOnDisk`): Start; else the release of that line,
// or the manifest's last one when the line is not published: Install, or Nothing when
// that release has no URL or none exists.
[[nodiscard]] UpdatePlan planSoftware(const UpdateManifest& manifest,
                                      const LocalVersionRecord& record,
                                      const std::optional<RequestedLine>& requested,
                                      const std::vector<VersionNumber>& linesOnDisk);

// The whole decision: SelfUpdate when the manifest's launcher version differs from
// `runningVersion` byte for byte (an empty or older text too); else planSoftware.
[[nodiscard]] UpdatePlan planUpdate(const UpdateManifest& manifest,
                                    const LocalVersionRecord& record,
                                    const std::optional<RequestedLine>& requested,
                                    const std::vector<VersionNumber>& linesOnDisk,
                                    const std::string& runningVersion);
