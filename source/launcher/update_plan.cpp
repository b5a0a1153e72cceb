/*
 * Compares the manifest with what is recorded and on disk and answers with a plan, changing
 * nothing itself. planSoftware settles on Start, Install or Nothing, and applyRollout may then
 * turn an Install back into a Start of the installed patch or mark it as refused. planLauncher is
 * independent of both.
 */
#include "launcher/update_plan.h"

#include "launcher/rollout.h"

#include <algorithm>

namespace {

bool recorded(const LocalVersionRecord& record, const VersionNumber& line) {
    return std::any_of(record.software.begin(), record.software.end(),
                       [&](const VersionNumber& entry) { return sameLine(entry, line); });
}

// The rollout's part of an Install of `plan.release`: a refusal when its attributes are
// malformed; the installed patch instead when `installed` may be kept and the folder's
// bucket is not yet reached.
void applyRollout(UpdatePlan& plan, const std::optional<VersionNumber>& installed,
                  const RolloutInputs& inputs) {
    RolloutRule rule;
    // Read before the check for an installed patch, so malformed attributes are refused on a first
    // install too. The action stays Install, so whoever carries out the plan has to look at
    // `refusal`.
    if (const Outcome<RolloutRefusal> read = parseRollout(plan.release.rollout, rule); !read) {
        plan.refusal = read.cause();
        return;
    }
    if (!installed || plan.release.rollout.empty())
        return;
    const unsigned percent = rolloutPercent(rule, inputs.now);
    // The bucket is drawn from the published version, so this has to come before release.version
    // is overwritten below.
    const unsigned bucket = rolloutBucket(inputs.installId, versionText(plan.release.version));
    // At 50 percent bucket 49 takes the release and bucket 50 is held back.
    if (rolloutTakes(bucket, percent))
        return;
    plan.heldBack = RolloutHold{plan.release.version, percent, bucket};
    plan.action = UpdateAction::Start;
    // Just the version changes; the URL and the other fields still describe the published release.
    plan.release.version = *installed;
}

} // namespace

VersionNumber plannedLine(const LocalVersionRecord& record,
                          const std::optional<RequestedLine>& requested) {
    return record.installedVersion(requested ? requested->version : record.latestOpen);
}

UpdatePlan planSoftware(const UpdateManifest& manifest, const LocalVersionRecord& record,
                        const std::optional<RequestedLine>& requested,
                        const std::vector<VersionNumber>& linesOnDisk,
                        const RolloutInputs& rollout) {
    UpdatePlan plan;
    const std::vector<SoftwareRelease>& releases = manifest.releases;
    if (releases.empty())
        return plan;
    const VersionNumber installed = plannedLine(record, requested);
    const auto found =
        std::find_if(releases.begin(), releases.end(), [&](const SoftwareRelease& release) {
            return sameLine(release.version, installed);
        });
    const bool onDisk =
        std::any_of(linesOnDisk.begin(), linesOnDisk.end(),
                    [&](const VersionNumber& line) { return sameLine(line, installed); });
    // Patches are compared for equality, not order, so a lower published patch leads to an install
    // as well.
    if (found != releases.end() && found->version.patch == installed.patch && onDisk) {
        plan.action = UpdateAction::Start;
        plan.release = *found;
        return plan;
    }
    // back() is valid because an empty list has returned above.
    const SoftwareRelease& chosen = found != releases.end() ? *found : releases.back();
    if (chosen.url.empty())
        return plan;
    plan.action = UpdateAction::Install;
    plan.release = chosen;
    // For an unpublished line the chosen release belongs to another line, so the installed patch
    // cannot stand in for it and the rollout does not hold it back.
    const bool keepable = found != releases.end() && onDisk && recorded(record, installed);
    applyRollout(plan, keepable ? std::optional<VersionNumber>(installed) : std::nullopt, rollout);
    return plan;
}

std::optional<LauncherUpdate> planLauncher(const UpdateManifest& manifest,
                                           const std::string& runningVersion) {
    if (manifest.launcherVersion == runningVersion)
        return std::nullopt;
    return LauncherUpdate{manifest.launcherUrl, manifest.launcherMirrors, manifest.launcherVersion,
                          manifest.launcherArchive};
}
