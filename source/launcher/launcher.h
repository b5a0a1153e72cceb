// The update workflow driver. The base class reports on the console and exits;
// LauncherImGui turns the same reports into GUI events. One object per process.
// Each step reads what it needs, asks the plan (launcher/update_plan.h: planLauncher
// once the manifest is read, planSoftware once a key is chosen) what to do and carries
// that out; downloads run on workers (http/download_task.h).
// One file per stage: launcher_manifest.cpp (fetch and verify the manifest, a
// self-update or on), launcher_self_update.cpp, launcher_start.cpp (choose: start the
// line or install it), launcher_install.cpp (the whole zip), launcher_patch.cpp (the
// changed files only), launcher_download.cpp (a stage's downloads), launcher_offline.cpp
// (start without the manifest), launcher_recovery.cpp (the lock and the repair at start).
#pragma once

#include "http/download_request.h"
#include "integrity/ed25519.h"
#include "launcher/download_limits.h"
#include "launcher/shown_cause.h"
#include "launcher/update_plan.h"
#include "layout/install_layout.h"
#include "report/outcome.h"
#include "startup/command_line.h"
#include "startup/requested_line.h"
#include "version/local_version_record.h"
#include "version/manifest_document.h"
#include "version/update_manifest.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InstanceLock;
namespace install {
class StreamStage;
}

struct LauncherSettings {
    std::string manifestUrl;
    std::string launcherKey;
    std::string runningVersion;
    // LAUNCHER_PUBLIC_KEYS as integrity::parsePublicKeys reads it; empty: no keys.
    std::string publicKeys{};
    DownloadPace pace = DownloadPace(); // of every download; test programs shorten it
    // LAUNCHER_SITE and LAUNCHER_MIN_SERIAL: what a keyed launcher binds its manifest to.
    std::string site{};
    std::uint64_t minSerial = 0;
};

// Why a patch is not used (the whole zip is fetched instead).
enum class PatchRefusal {
    FileList, // the file list differs from its digest, is malformed or names another zip
    Staging,  // the kept or the fetched files could not be staged
    Fetch,    // the changed records were not fetched, or do not unpack
};

// The `type` of onError and onProgress.
enum LauncherStage : int {
    esStageFetchManifest = 0,
    esStageDownloadLauncher = 1,
    esStageDownloadSoftware = 2,
    esStageUnzipSoftware = 3,
    // The staged release could not replace the line folder for another reason than a file
    // in use (those are retried); errors only.
    esStageSwapSoftware = 4,
    // The line's executable could not be started (a path too long, a file that is no
    // program); errors only.
    esStageStartSoftware = 5,
};

class Launcher {
public:
    // Throws the integer 0 when a required setting is empty or the public keys are
    // malformed. Every file lives below `layout`.
    explicit Launcher(const LauncherSettings& settings,
                      const InstallLayout& layout = InstallLayout::ofRunningExecutable());
    virtual ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Reporting slots; callable from any thread.
    virtual void onSelectSoftware();
    virtual void onError(int type, const char* data);
    virtual void onProgress(int type, const char* data, std::uint64_t done, std::uint64_t total);
    virtual void onQuit();
    // The line of version `data` is in use (its program still runs): its download or its
    // swap waits and is tried again every second. Once per wait; any thread.
    virtual void onSoftwareRunning(const char* data);

    // Main thread, start-up: takes the program path, the options and the requested line.
    void acceptCommandLine(const CommandLine& line);

    // Main thread, after the command line and before the window: takes the folder's lock
    // for the rest of the process (a normal start tries once, a process of the hand-over
    // waits 60 s) and repairs what an interrupted install or self-update left. False
    // when another launcher is at work (the lock is taken, or a hand-over copy runs) or
    // a repaired launcher was started in this one's place: end at once, status 0.
    // When the lock cannot be had at all (a folder that cannot be written) it is true,
    // nothing is repaired, and run() fails the manifest stage at once with that cause.
    [[nodiscard]] bool prepareStart();
    // Whether this process holds its folder's lock.
    bool holdsFolderLock() const { return instanceLock != nullptr; }

    // Starts the manifest download and returns at once.
    void run();
    // Installs or starts a version line of `key`; must not overlap a running workflow.
    // An exception from it ends the workflow through onError, as runStep says.
    void installOrStart(const std::string& key);

    // Without the manifest: the line an up-to-date start would start, when it is installed
    // (recorded in its version file and its executable present): the requested line, else
    // the line of `defaultKey` opened last. Reads the version files; any thread.
    [[nodiscard]] std::optional<RequestedLine>
    installedLineToStart(const std::string& defaultKey) const;
    // Starts `line` as an up-to-date start does (records it as opened last, starts its
    // executable, quits); must not overlap a running workflow.
    void startInstalledLine(const RequestedLine& line);

    // Called when the manifest download starts (in run) and once it has arrived or failed
    // (on the worker, before the workflow goes on). Set before run().
    struct ManifestWatch {
        std::function<void()> started;
        std::function<void(bool arrived)> settled;
    };
    void watchManifest(ManifestWatch watch) { manifestWatch = std::move(watch); }

    const InstallLayout& getLayout() const { return layout; }

protected:
    void onManifestDownloaded(const boost::filesystem::path& path);
    void chooseAndStart(const std::string& key);
    void downloadLauncher(const std::string& url, const std::vector<std::string>& mirrors,
                          const std::string& version, const ArchiveAttributes& archive);
    void onLauncherDownloaded(const boost::filesystem::path& path, const std::string& version);
    // The whole-zip install: the zip is unpacked into the line's staging folder while it
    // downloads (install/stream_stage.h), then checked and swapped in.
    void downloadSoftware(const SoftwareRelease& release);
    void onSoftwareDownloaded(const boost::filesystem::path& path, const VersionNumber& version,
                              const std::string& versionText, install::StreamStage& stream);
    void startSoftware(const VersionNumber& version);
    // Swaps the line's staging folder, whole and marked, in for the line folder, recording
    // the version and applying the marker's delete list once the new folder stands. While
    // a file of the line is in use it waits (onSoftwareRunning) and tries again every
    // second. False after reporting stage 4's error.
    [[nodiscard]] bool swapStagedLine(const VersionNumber& version, const std::string& versionText);
    // The marker text of the line staged for `version`: its text and its release's delete list.
    std::string stageMarkerText(const VersionNumber& version) const;
    // Writes localVersions to the key's version file; a failure is one line.
    void saveVersionFile(const char* routine);

    // Downloads `url` into the layout's downloads folder for `stage`, within the limits of
    // that stage: progress and a failure go to the slots with `data`, the saved file to
    // `next` (on the worker, through runStep).
    void downloadForStage(LauncherStage stage, const std::string& data, const std::string& url,
                          std::function<void(const boost::filesystem::path&)> next);
    // The same for a prepared request (its maxBytes, when set, is kept as the archive's
    // size); with `removeOnFailure` a failed download's file is deleted.
    // `failed`, when set, runs before the stage's error when the download fails; true when it
    // reported the failure itself (then the stage's error is not).
    void downloadForStage(LauncherStage stage, const std::string& data, DownloadRequest request,
                          std::function<void(const boost::filesystem::path&)> next,
                          bool removeOnFailure, std::function<bool()> failed = {});
    // Downloads the archive of a manifest entry for `stage` as downloadForStage does,
    // when planArchive (launcher/archive_verification.h) allows it. With a digest
    // the body is checked while written: a location whose body does not match gives way
    // to the next; when none matched, the last mismatch is the stage's failure, the
    // file is removed and `next` is not called.
    // `follower` adds a tap that sees the body after the hash's, and `failed` as for
    // downloadForStage, also run when the archive differs from its entry.
    struct ArchiveFollower {
        std::shared_ptr<BodyTap> tap;
        std::function<bool()> failed;
    };
    // `mirrors`: further locations of the zip (http/location_download.h), checked alike.
    void downloadArchive(LauncherStage stage, const std::string& data, const std::string& url,
                         const std::vector<std::string>& mirrors, const ArchiveAttributes& archive,
                         std::function<void(const boost::filesystem::path&)> next,
                         ArchiveFollower follower = {});
    // Whether the launcher was built with public keys.
    bool keyed() const { return !publicKeys.empty(); }
    // Reports `cause` as a line of its own, then calls onError(stage, data); only the first
    // failure of the process reaches onError, a later one is a line alone.
    void failStage(LauncherStage stage, const std::string& data, const std::string& cause);
    // The same, with the cause in plain words for the user (failureShownCause()).
    void failStage(LauncherStage stage, const std::string& data, const std::string& cause,
                   ShownCause shown);
    // What the first failure of the process gave the user to read; empty when nothing.
    const std::string& failureShownCause() const { return shownCause; }
    // The stage that runs from now on, named by an exception that ends it.
    void enterStage(LauncherStage stage, const std::string& data);
    // Runs a step of the workflow; an exception from it (a thread that cannot be started, a
    // name that cannot be made) ends the workflow through failStage of the running stage.
    void runStep(const std::function<void()>& step);
    // The planned line of `softwareKey` when its executable is on disk (plannedLine).
    std::vector<VersionNumber> linesOnDisk() const;
    // The clock and, when a release of the manifest has a rollout, the folder's install id
    // (made on first need).
    RolloutInputs rolloutInputs() const;
    // The one line of a start that the rollout kept at the installed patch.
    void reportHeldBack(const RolloutHold& hold, const VersionNumber& installed) const;

    // Patch updates (launcher_patch.cpp): an installed line whose release names a file list
    // fetches only the entries that changed; any failure falls back to the whole zip
    // (downloadSoftware), once. installRelease decides between the two (fetchRelease), once
    // the line's program no longer runs.
    void installRelease(const SoftwareRelease& release);
    void fetchRelease(const SoftwareRelease& release, bool lineInstalled);
    // The line's program runs (a process whose image is its executable): says so
    // (onSoftwareRunning) and returns; a thread of its own looks again every second and
    // goes on with fetchRelease once it has ended.
    void waitWhileLineRuns(const SoftwareRelease& release);
    void patchSoftware(const SoftwareRelease& release);
    void onFileListDownloaded(const boost::filesystem::path& path, const SoftwareRelease& release);
    // The patch's steps after the list arrived: success once the software was started or
    // stage 3 failed, else why the patch cannot be used.
    [[nodiscard]] Outcome<PatchRefusal> stageAndSwapPatch(const boost::filesystem::path& listPath,
                                                          const SoftwareRelease& release);
    void fallBackToWholeZip(const SoftwareRelease& release, const std::string& why);

    LauncherSettings settings;
    std::vector<integrity::PublicKey> publicKeys;
    InstallLayout layout;
    std::string exePath;
    std::map<std::string, std::string> options;
    std::unique_ptr<UpdateManifest> manifest;
    std::unique_ptr<LocalVersionRecord> localVersions;
    boost::filesystem::path manifestPath;
    ManifestDocument manifestDocument; // parsed once, kept until the releases are read
    // Why the last location's manifest was refused (a keyed launcher), for the stage's popup.
    std::optional<ManifestRefusal> manifestRefusal;
    std::string softwareKey;
    std::optional<RequestedLine> requestedLine;
    bool handedOver = false; // started by a process of the self-update (notoccupied)
    std::unique_ptr<InstanceLock> instanceLock;
    std::optional<std::string> lockFailure; // why the folder's lock could not be had
    // The stage that runs now (enterStage): a step may enter several (the patch does), so
    // runStep reads the last one when an exception ends it.
    LauncherStage runningStage = esStageFetchManifest;
    std::string runningData;
    std::atomic<bool> stageFailed{false};
    std::string shownCause; // written by the failure that reaches onError, before it
    ManifestWatch manifestWatch;
};

// The one launcher of the process; set once by the entry point, never reset.
extern Launcher* s_launcher;
