// What the workflow does next, decided from what it has read, in two parts: the launcher
// part from the manifest's launcher entry as it arrives, the software part once a key is
// chosen and its releases are read. Pure: no disk, no network, no report; any thread. The
// Launcher's steps carry the plan out.
#pragma once

#include "startup/requested_line.h"
#include "version/local_version_record.h"
#include "version/update_manifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A launcher other than the running one, as the manifest's launcher entry names it.
struct LauncherUpdate {
    std::string url;
    std::vector<std::string> mirrors;
    std::string version;
    ArchiveAttributes archive;
};

// The launcher part: the manifest's launcher when its version differs from
// `runningVersion` byte for byte (an empty or older text too), else nothing: the software
// part decides.
[[nodiscard]] std::optional<LauncherUpdate> planLauncher(const UpdateManifest& manifest,
                                                         const std::string& runningVersion);

enum class UpdateAction {
    Start,   // the wanted line is installed at the published patch: start `release`
    Install, // download and unpack `release`, then start it
    Nothing, // nothing to start or fetch: the workflow ends
};

// What the staged rollout of a release is decided with: the launcher folder's install id
// and the time, in seconds since 1970 (UTC).
struct RolloutInputs {
    std::string installId;
    std::int64_t now = 0;
};

// A published patch that the rollout holds back from this folder: its installed patch starts.
struct RolloutHold {
    VersionNumber published;
    unsigned percent = 0; // the release's current percentage
    unsigned bucket = 0;  // this folder's bucket for it
};

struct UpdatePlan {
    UpdateAction action = UpdateAction::Nothing;
    SoftwareRelease release;             // Start and Install
    std::string refusal;                 // Install: why the release may not be fetched
    std::optional<RolloutHold> heldBack; // Start: the patch the rollout holds back
};

// The line whose executable the software part asks about: the installed version of the
// wanted line (`requested` when given, else the record's line opened last).
[[nodiscard]] VersionNumber plannedLine(const LocalVersionRecord& record,
                                        const std::optional<RequestedLine>& requested);

// The software part: the wanted line is `requested` when given, else the record's
// line opened last. Its release when the record holds it at the same patch and its
// executable is on disk (a line of `linesOnDisk`): Start; else the release of that line,
// or the manifest's last one when the line is not published: Install, or Nothing when
// that release has no URL or none exists. An installed line (recorded, executable on
// disk) at another patch takes a release with a rollout only when its bucket
// (launcher/rollout.h) is below the current percentage; else the installed patch starts,
// with heldBack set. A line with nothing installed takes the release whatever its
// rollout. A release to install with malformed rollout attributes: Install with
// `refusal` set.
[[nodiscard]] UpdatePlan planSoftware(const UpdateManifest& manifest,
                                      const LocalVersionRecord& record,
                                      const std::optional<RequestedLine>& requested,
                                      const std::vector<VersionNumber>& linesOnDisk,
                                      const RolloutInputs& rollout = {});
