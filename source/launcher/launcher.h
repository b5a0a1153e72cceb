// The update workflow driver. The base class reports on the console and exits;
// LauncherImGui turns the same reports into GUI events. One object per process.
// Each step reads what it needs, asks planUpdate (launcher/update_plan.h) what to
// do and carries that out; downloads run on workers (transfer/download_task.h).
#pragma once

#include "launcher/command_line.h"
#include "launcher/requested_line.h"
#include "layout/install_layout.h"
#include "version/local_version_record.h"
#include "version/update_manifest.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct LauncherSettings {
    std::string manifestUrl;
    std::string launcherKey;
    std::string runningVersion;
};

// The `type` of onError and onProgress.
enum LauncherStage : int {
    esStageFetchManifest = 0,
    esStageDownloadLauncher = 1,
    esStageDownloadSoftware = 2,
    esStageUnzipSoftware = 3,
};

class Launcher {
public:
    // Throws the integer 0 when a setting is empty. Every file lives below `layout`.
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

    // Main thread, start-up: takes the program path, the options and the requested line.
    void acceptCommandLine(const CommandLine& line);

    // Starts the manifest download and returns at once.
    void run();
    // Installs or starts a version line of `key`; must not overlap a running workflow.
    void installOrStart(const std::string& key);

    const std::string& getSoftwareKey() const { return softwareKey; }
    const InstallLayout& getLayout() const { return layout; }

protected:
    void onManifestDownloaded(const boost::filesystem::path& path);
    void downloadLauncher(const std::string& url, const std::string& version);
    void onLauncherDownloaded(const boost::filesystem::path& path);
    void downloadSoftware(const std::string& url, const VersionNumber& version);
    void onSoftwareDownloaded(const boost::filesystem::path& path, const VersionNumber& version,
                              const std::string& versionText);
    void startSoftware(const VersionNumber& version);

    // Downloads `url` into the layout's downloads folder for `stage`: progress and a
    // failure go to the slots with `data`, the saved file to `next` (on the worker).
    void downloadForStage(LauncherStage stage, const std::string& data, const std::string& url,
                          std::function<void(const boost::filesystem::path&)> next);
    // Reports `cause` as a line of its own, then calls onError(stage, data).
    void failStage(LauncherStage stage, const std::string& data, const std::string& cause);

    LauncherSettings settings;
    InstallLayout layout;
    std::string exePath;
    std::map<std::string, std::string> options;
    std::unique_ptr<UpdateManifest> manifest;
    std::unique_ptr<LocalVersionRecord> localVersions;
    boost::filesystem::path manifestPath;
    std::string softwareKey;
    std::optional<RequestedLine> requestedLine;
};

// The one launcher of the process; set once by the entry point, never reset.
extern Launcher* s_launcher;
