/*
 * Decides the workflow's next step by comparing the manifest with the local record and the lines
 * found on disk. The launcher's own version is compared first, and the software is looked at once
 * that matches. Both functions start from a fresh plan whose action is Nothing, so an early return
 * of it means there is nothing to do.
 */
#include "launcher/update_plan.h"

#include <algorithm>

UpdatePlan planSoftware(const UpdateManifest& manifest, const LocalVersionRecord& record,
                        const std::optional<RequestedLine>& requested,
                        const std::vector<VersionNumber>& linesOnDisk) {
    UpdatePlan plan;
    const std::vector<SoftwareRelease>& releases = manifest.releases;
    if (releases.empty())
        return plan;
    const VersionNumber wanted = requested ? requested->version : record.latestOpen;
    const VersionNumber installed = record.installedVersion(wanted);
    const auto found =
        std::find_if(releases.begin(), releases.end(), [&](const SoftwareRelease& release) {
            return sameLine(release.version, installed);
        });
    const bool onDisk =
        std::any_of(linesOnDisk.begin(), linesOnDisk.end(),
                    [&](const VersionNumber& line) { return sameLine(line, installed); });
    // Patches are compared for equality, not order: with 0.2.5 installed, a published 0.2.6 and a
    // published 0.2.4 both miss Start. So does a line that is recorded but absent from the disk.
    if (found != releases.end() && found->version.patch == installed.patch && onDisk) {
        plan.action = UpdateAction::Start;
        plan.release = *found;
        return plan;
    }
    // back() needs a non-empty list, which the early return above ensures.
    const SoftwareRelease& chosen = found != releases.end() ? *found : releases.back();
    if (chosen.url.empty())
        return plan;
    plan.action = UpdateAction::Install;
    plan.release = chosen;
    return plan;
}

UpdatePlan planUpdate(const UpdateManifest& manifest, const LocalVersionRecord& record,
                      const std::optional<RequestedLine>& requested,
                      const std::vector<VersionNumber>& linesOnDisk,
                      const std::string& runningVersion) {
    if (manifest.launcherVersion != runningVersion) {
        UpdatePlan plan;
        plan.action = UpdateAction::SelfUpdate;
        plan.launcherUrl = manifest.launcherUrl;
        plan.launcherVersion = manifest.launcherVersion;
        plan.launcherArchive = manifest.launcherArchive;
        return plan;
    }
    return planSoftware(manifest, record, requested, linesOnDisk);
}
