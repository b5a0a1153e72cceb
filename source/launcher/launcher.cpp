#include "launcher/launcher.h"

#include "launcher/launcher_paths.h"
#include "transfer/download_task.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

Launcher* s_launcher = nullptr;

namespace {

const LauncherSettings& checkedSettings(const LauncherSettings& settings) {
    if (settings.manifestUrl.empty() || settings.launcherKey.empty() ||
        settings.runningVersion.empty()) {
        throw 0;
    }
    return settings;
}

} // namespace

Launcher::Launcher(const LauncherSettings& settings)
    : settings(checkedSettings(settings)), manifest(std::make_unique<UpdateManifest>()),
      localVersions(std::make_unique<LocalVersionRecord>()) {}

Launcher::~Launcher() = default;

void Launcher::onSelectSoftware() {
    installOrStart("tavrik");
}

void Launcher::onError(int type, const char* data) {
    std::fprintf(stderr, "Error: type=<%d> data=<%s>\n", type, data ? data : "");
    std::fflush(stdout);
    std::exit(-1);
}

void Launcher::onProgress(int type, const char* data, std::uint64_t done, std::uint64_t total) {
    std::printf("onProgress: type=<%d> data=<%s> progress=<%" PRIu64 "/%" PRIu64 ">\n", type,
                data ? data : "", done, total);
}

void Launcher::onQuit() {
    std::fflush(stdout);
    std::exit(-1);
}

void Launcher::run() {
    Launcher* self = this;
    TaskCallbacks callbacks;
    callbacks.done = [self](const char* path) { self->onManifestDownloaded(path ? path : ""); };
    callbacks.error = [self]() { self->onError(esStageFetchManifest, ""); };
    callbacks.progress = [self](std::uint64_t now, std::uint64_t total) {
        self->onProgress(esStageFetchManifest, "", now, total);
    };
    startDownloadTask(settings.manifestUrl, kDownloadFolder, std::move(callbacks));
}

void Launcher::onManifestDownloaded(const std::string& path) {
    manifestPath = path;
    (void)manifest->readLauncher(path, settings.launcherKey);
    // Byte for byte: any other text, older or empty, means another launcher.
    if (manifest->launcherVersion == settings.runningVersion) {
        if (hasRequestedVersion) {
            installOrStart(requestedKey);
        } else {
            onSelectSoftware();
        }
        return;
    }
    removeOrReport(path, "onManifestDownloaded");
    downloadLauncher(manifest->launcherUrl, manifest->launcherVersion);
}

void Launcher::installOrStart(const std::string& key) {
    (void)manifest->readReleases(manifestPath, key);
    if (!manifestPath.empty()) {
        removeOrReport(manifestPath, "installOrStart");
    }
    softwareKey = key;
    (void)localVersions->load(versionFile(key));

    const VersionNumber wanted = hasRequestedVersion ? requestedVersion : localVersions->latestOpen;
    const VersionNumber installed = localVersions->installedVersion(wanted);
    const std::vector<SoftwareRelease>& releases = manifest->releases;
    if (releases.empty()) {
        onQuit();
        return;
    }
    const auto found =
        std::find_if(releases.begin(), releases.end(), [&](const SoftwareRelease& release) {
            return sameLine(release.version, installed);
        });
    if (found != releases.end() && found->version.patch == installed.patch) {
        startSoftware(found->version);
        return;
    }
    const SoftwareRelease& chosen = found != releases.end() ? *found : releases.back();
    if (chosen.url.empty()) {
        onQuit();
        return;
    }
    downloadSoftware(chosen.url, chosen.version);
}
