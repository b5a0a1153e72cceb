// Choosing what to do with a version line once the manifest is read: start it, or
// install its release first; and starting the line's executable.
#include "launcher/launcher.h"

#include "install/discard.h"
#include "install/file_work.h"
#include "launcher/install_id.h"
#include "launcher/update_plan.h"
#include "platform/process.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>

namespace fs = boost::filesystem;

void Launcher::installOrStart(const std::string& key) {
    runStep([&] { chooseAndStart(key); });
}

void Launcher::chooseAndStart(const std::string& key) {
    (void)manifest->readReleases(manifestDocument, key);
    manifestDocument = ManifestDocument();
    if (!manifestPath.empty()) {
        removeOrReport(manifestPath, "installOrStart");
    }
    softwareKey = key;
    (void)localVersions->load(layout.versionFile(key));
    // The launcher was found current before a key was chosen: only the software is left.
    const UpdatePlan plan =
        planSoftware(*manifest, *localVersions, requestedLine, linesOnDisk(), rolloutInputs());
    switch (plan.action) {
    case UpdateAction::Start:
        if (plan.heldBack)
            reportHeldBack(*plan.heldBack, plan.release.version);
        else
            reportNote("installOrStart", key + " " + versionText(plan.release.version) +
                                             " is installed and up to date: starting it");
        startSoftware(plan.release.version);
        return;
    case UpdateAction::Install:
        if (!plan.refusal.empty()) {
            const std::string text = versionText(plan.release.version);
            enterStage(esStageDownloadSoftware, text);
            failStage(esStageDownloadSoftware, text, plan.refusal);
            return;
        }
        installRelease(plan.release);
        return;
    case UpdateAction::Nothing:
        if (manifest->releases.empty())
            report(ReportLevel::Error, "installOrStart",
                   "the manifest has no entry for <" + key + ">: nothing to install or start.");
        onQuit();
        return;
    }
}

std::vector<VersionNumber> Launcher::linesOnDisk() const {
    // The plan asks about one line only: the one it would start.
    const VersionNumber line = plannedLine(*localVersions, requestedLine);
    boost::system::error_code ec;
    if (fs::is_regular_file(layout.lineExecutable(softwareKey, line), ec))
        return {line};
    return {};
}

RolloutInputs Launcher::rolloutInputs() const {
    RolloutInputs inputs;
    inputs.now = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    // The id is made only for a folder that meets a staged release.
    const std::vector<SoftwareRelease>& releases = manifest->releases;
    if (std::none_of(releases.begin(), releases.end(),
                     [](const SoftwareRelease& release) { return !release.rollout.empty(); }))
        return inputs;
    InstallId id = loadOrMakeInstallId(layout.installId());
    if (!id.stored)
        report(ReportLevel::Warning, "chooseAndStart",
               "the install id is kept for this run only: " + id.stored.cause() + ".");
    inputs.installId = std::move(id.id);
    return inputs;
}

void Launcher::reportHeldBack(const RolloutHold& hold, const VersionNumber& installed) const {
    report(ReportLevel::Warning, "chooseAndStart",
           versionText(hold.published) + " is held back by the rollout (" +
               std::to_string(hold.percent) + " %, this folder's bucket " +
               std::to_string(hold.bucket) + "): " + versionText(installed) + " starts.");
}
void Launcher::startSoftware(const VersionNumber& version) {
    localVersions->latestOpen = version;
    saveVersionFile("startSoftware");
    const fs::path executable = layout.lineExecutable(softwareKey, version);
    if (!startProcess(executable, {}, executable.parent_path())) {
        reportFailedOn("startSoftware", "start", executable.string());
        // Not silent: the error popup's button ends the launcher.
        failStage(esStageStartSoftware, versionText(version),
                  "<" + executable.string() + "> could not be started");
        return;
    }
    reportNote("startSoftware", "started <" + executable.string() + ">");
    // The software runs: what an interruption left to discard may take its time now.
    install::waitForDiscards();
    onQuit();
}
