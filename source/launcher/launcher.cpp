#include "launcher/launcher.h"

#include "http/download_path.h"
#include "http/download_task.h"
#include "install/file_work.h"
#include "integrity/public_keys.h"
#include "launcher/install_id.h"
#include "launcher/manifest_verification.h"
#include "launcher/update_plan.h"
#include "lock/instance_lock.h"
#include "report/report.h"
#include "startup/hand_over.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace fs = boost::filesystem;

Launcher* s_launcher = nullptr;

namespace {

const LauncherSettings& checkedSettings(const LauncherSettings& settings) {
    if (settings.manifestUrl.empty() || settings.launcherKey.empty() ||
        settings.runningVersion.empty()) {
        throw 0;
    }
    return settings;
}

std::vector<integrity::PublicKey> checkedKeys(const std::string& list) {
    std::vector<integrity::PublicKey> keys;
    if (!integrity::parsePublicKeys(list, keys)) {
        throw 0;
    }
    return keys;
}

// The system's time as seconds since 1970-01-01T00:00:00Z.
std::int64_t secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

Launcher::Launcher(const LauncherSettings& settings, const InstallLayout& layout)
    : settings(checkedSettings(settings)), publicKeys(checkedKeys(settings.publicKeys)),
      layout(layout), manifest(std::make_unique<UpdateManifest>()),
      localVersions(std::make_unique<LocalVersionRecord>()) {}

Launcher::~Launcher() = default; // out of line: InstanceLock is complete here

void Launcher::onSelectSoftware() {
    installOrStart("tavrik");
}

void Launcher::onError(int type, const char* data) {
    reportNote("onError",
               "the run ends with status 255 after the error of stage " + std::to_string(type));
    reportLine(ReportLevel::Error,
               "Error: type=<" + std::to_string(type) + "> data=<" + (data ? data : "") + ">");
    std::fflush(stdout);
    std::exit(-1);
}

void Launcher::onProgress(int type, const char* data, std::uint64_t done, std::uint64_t total) {
    char counts[64];
    std::snprintf(counts, sizeof counts, "%" PRIu64 "/%" PRIu64, done, total);
    reportLine(ReportLevel::Output, "onProgress: type=<" + std::to_string(type) + "> data=<" +
                                        (data ? data : "") + "> progress=<" + counts + ">\n");
}

void Launcher::onQuit() {
    reportNote("onQuit", "the run ends with status 255 (quit)");
    std::fflush(stdout);
    std::exit(-1);
}

void Launcher::onSoftwareRunning(const char* data) {
    reportLine(ReportLevel::Output,
               std::string("onSoftwareRunning: data=<") + (data ? data : "") + ">\n");
}

void Launcher::acceptCommandLine(const CommandLine& line) {
    exePath = line.exePath;
    options = line.options;
    requestedLine = line.requested;
    handedOver = line.notOccupied.has_value();
}

void Launcher::downloadForStage(LauncherStage stage, const std::string& data,
                                const std::string& url, std::function<void(const fs::path&)> next) {
    downloadForStage(stage, data,
                     DownloadRequest::intoFolder(url, layout.downloads(), layout.trustFile()),
                     std::move(next), false);
}

void Launcher::downloadForStage(LauncherStage stage, const std::string& data,
                                DownloadRequest request, std::function<void(const fs::path&)> next,
                                bool removeOnFailure, std::function<bool()> failed) {
    Launcher* self = this;
    TaskCallbacks callbacks;
    callbacks.done = [self, next = std::move(next)](const fs::path& path) {
        self->runStep([&] { next(path); });
    };
    std::optional<fs::path> leftOver;
    if (removeOnFailure) {
        leftOver = downloadFilePath(request);
    }
    callbacks.error = [self, stage, data, leftOver,
                       failed = std::move(failed)](const TransferResult& failure) {
        self->runStep([&] {
            if (leftOver) {
                removeOrReport(*leftOver, "onError");
            }
            if (failed && failed())
                return;
            self->failStage(stage, data, failure.cause());
        });
    };
    callbacks.progress = [self, stage, data](std::uint64_t now, std::uint64_t total) {
        self->onProgress(stage, data.c_str(), now, total);
    };
    // The stage's limits; a size the request already names (the archive's) is kept.
    const std::uint64_t expectedBytes = request.limits.maxBytes;
    request.compressible = request.compressible || stage == esStageFetchManifest;
    request.limits = stage == esStageFetchManifest ? manifestLimits(settings.pace)
                                                   : archiveLimits(settings.pace, expectedBytes);
    reportNote("downloadForStage", "stage " + std::to_string(stage) +
                                       (data.empty() ? "" : " (" + data + ")") + ": fetching <" +
                                       request.url + ">");
    enterStage(stage, data);
    runStep([&] { startDownloadTask(request, std::move(callbacks)); });
}

void Launcher::failStage(LauncherStage stage, const std::string& data, const std::string& cause) {
    failStage(stage, data, cause, ShownCause::None);
}

void Launcher::failStage(LauncherStage stage, const std::string& data, const std::string& cause,
                         ShownCause shown) {
    report(ReportLevel::Error, "onError",
           "type=<" + std::to_string(stage) + "> cause: " + cause + ".");
    if (stageFailed.exchange(true))
        return;
    shownCause = shownCauseText(shown);
    if (stage == esStageFetchManifest && manifestWatch.settled)
        manifestWatch.settled(false);
    onError(stage, data.c_str());
}

void Launcher::enterStage(LauncherStage stage, const std::string& data) {
    runningStage = stage;
    runningData = data;
}

void Launcher::runStep(const std::function<void()>& step) {
    std::string what;
    try {
        step();
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    failStage(runningStage, runningData, "exception (" + what + ")");
}

std::vector<VersionNumber> Launcher::linesOnDisk() const {
    // The plan asks about one line only: the one it would start.
    const VersionNumber line = plannedLine(*localVersions, requestedLine);
    boost::system::error_code ec;
    if (fs::is_regular_file(layout.lineExecutable(softwareKey, line), ec))
        return {line};
    return {};
}

void Launcher::run() {
    if (!lockFailure.empty()) {
        // The first stage writes into the folder too: it fails with this cause instead.
        enterStage(esStageFetchManifest, "");
        failStage(esStageFetchManifest, "", lockFailure);
        return;
    }
    Launcher* self = this;
    if (manifestWatch.started)
        manifestWatch.started();
    downloadForStage(esStageFetchManifest, "", settings.manifestUrl, [self](const fs::path& path) {
        if (self->manifestWatch.settled)
            self->manifestWatch.settled(true);
        self->onManifestDownloaded(path);
    });
}

void Launcher::onManifestDownloaded(const fs::path& path) {
    // Read once: what was checked is what the plan reads, never the file again.
    ManifestRead read =
        readDownloadedManifest(path, publicKeys, layout.manifestSerial(),
                               {settings.site, settings.minSerial, secondsSinceEpoch()});
    if (!read.refusal.empty()) {
        removeOrReport(path, "onManifestDownloaded");
        failStage(esStageFetchManifest, "", read.refusal, manifestRefusalCause(read.refusal));
        return;
    }
    manifestPath = path;
    manifestDocument = std::move(read.document);
    (void)manifest->readLauncher(manifestDocument, settings.launcherKey);
    // Only the launcher entry is read so far: the software part of this plan is not used.
    const UpdatePlan plan =
        planUpdate(*manifest, *localVersions, requestedLine, {}, settings.runningVersion);
    if (plan.action != UpdateAction::SelfUpdate) {
        reportNote("onManifestDownloaded",
                   "launcher " + settings.runningVersion + " is the published one");
        if (requestedLine) {
            installOrStart(requestedLine->key);
        } else {
            onSelectSoftware();
        }
        return;
    }
    removeOrReport(path, "onManifestDownloaded");
    const auto failed = options.find(kUpdateFailedOption);
    if (failed != options.end() && failed->second == plan.launcherVersion) {
        failStage(esStageDownloadLauncher, plan.launcherVersion,
                  "launcher " + plan.launcherVersion + " could not replace this one in this run",
                  ShownCause::LauncherSwapFailed);
        return;
    }
    reportNote("onManifestDownloaded", "launcher " + plan.launcherVersion +
                                           " is published, this is " + settings.runningVersion +
                                           ": replacing this launcher");
    downloadLauncher(plan.launcherUrl, plan.launcherVersion, plan.launcherArchive);
}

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
    case UpdateAction::SelfUpdate:
    case UpdateAction::Nothing:
        if (manifest->releases.empty())
            report(ReportLevel::Error, "installOrStart",
                   "the manifest has no entry for <" + key + ">: nothing to install or start.");
        onQuit();
        return;
    }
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
    std::string warning;
    inputs.installId = loadOrMakeInstallId(layout.installId(), warning);
    if (!warning.empty())
        report(ReportLevel::Warning, "chooseAndStart",
               "the install id is kept for this run only: " + warning + ".");
    return inputs;
}

void Launcher::reportHeldBack(const RolloutHold& hold, const VersionNumber& installed) const {
    report(ReportLevel::Warning, "chooseAndStart",
           versionText(hold.published) + " is held back by the rollout (" +
               std::to_string(hold.percent) + " %, this folder's bucket " +
               std::to_string(hold.bucket) + "): " + versionText(installed) + " starts.");
}
