// The update workflow driver. The base class reports on the console and exits;
// LauncherImGui turns the same reports into GUI events. One object per process.
#pragma once

#include "version/local_version_record.h"
#include "version/update_manifest.h"

#include <cstdint>
#include <map>
#include <memory>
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
    // Throws the integer 0 when a setting is empty.
    explicit Launcher(const LauncherSettings& settings);
    virtual ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Reporting slots; callable from any thread.
    virtual void onSelectSoftware();
    virtual void onError(int type, const char* data);
    virtual void onProgress(int type, const char* data, std::uint64_t done, std::uint64_t total);
    virtual void onQuit();

    // Starts the manifest download and returns at once.
    void run();
    // Installs or starts a version line of `key`; must not overlap a running workflow.
    void installOrStart(const std::string& key);

    const std::string& getSoftwareKey() const { return softwareKey; }

protected:
    friend bool parseCommandLine(int argc, char** argv);

    void onManifestDownloaded(const std::string& path);
    void downloadLauncher(const std::string& url, const std::string& version);
    void onLauncherDownloaded(const std::string& path);
    void downloadSoftware(const std::string& url, const VersionNumber& version);
    void onSoftwareDownloaded(const std::string& path, const VersionNumber& version,
                              const std::string& versionText);
    void startSoftware(const VersionNumber& version);

    LauncherSettings settings;
    std::string exePath;
    std::map<std::string, std::string> options;
    std::unique_ptr<UpdateManifest> manifest;
    std::unique_ptr<LocalVersionRecord> localVersions;
    std::string manifestPath;
    std::string softwareKey;
    bool hasRequestedVersion = false;
    std::string requestedKey;
    VersionNumber requestedVersion;
};

// The one launcher of the process; set once by the entry point, never reset.
extern Launcher* s_launcher;
