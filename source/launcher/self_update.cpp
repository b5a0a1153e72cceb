// Replacing the launcher: download its zip, then hand over to a copy of this
// program in "unziper", which unpacks the zip once this process has ended.
#include "launcher/launcher.h"

#include "launcher/launcher_paths.h"
#include "platform/process.h"
#include "transfer/download_task.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>

namespace fs = boost::filesystem;

namespace {

// The libraries shipped beside the Windows executable, copied with it.
const char* const s_dll_list[] = {
    "api-ms-win-core-console-l1-1-0.dll",
    "api-ms-win-core-datetime-l1-1-0.dll",
    "api-ms-win-core-debug-l1-1-0.dll",
    "api-ms-win-core-delayload-l1-1-0.dll",
    "api-ms-win-core-errorhandling-l1-1-0.dll",
    "api-ms-win-core-fibers-l1-1-0.dll",
    "api-ms-win-core-file-l1-1-0.dll",
    "api-ms-win-core-file-l1-2-0.dll",
    "api-ms-win-core-file-l2-1-0.dll",
    "api-ms-win-core-handle-l1-1-0.dll",
    "api-ms-win-core-heap-l1-1-0.dll",
    "api-ms-win-core-interlocked-l1-1-0.dll",
    "api-ms-win-core-io-l1-1-0.dll",
    "api-ms-win-core-libraryloader-l1-1-0.dll",
    "api-ms-win-core-localization-l1-1-0.dll",
    "api-ms-win-core-localization-l1-2-0.dll",
    "api-ms-win-core-localregistry-l1-1-0.dll",
    "api-ms-win-core-memory-l1-1-0.dll",
    "api-ms-win-core-misc-l1-1-0.dll",
    "api-ms-win-core-namedpipe-l1-1-0.dll",
    "api-ms-win-core-processenvironment-l1-1-0.dll",
    "api-ms-win-core-processthreads-l1-1-0.dll",
    "api-ms-win-core-processthreads-l1-1-1.dll",
    "api-ms-win-core-profile-l1-1-0.dll",
    "api-ms-win-core-rtlsupport-l1-1-0.dll",
    "api-ms-win-core-string-l1-1-0.dll",
    "api-ms-win-core-synch-l1-1-0.dll",
    "api-ms-win-core-synch-l1-2-0.dll",
    "api-ms-win-core-sysinfo-l1-1-0.dll",
    "api-ms-win-core-threadpool-l1-1-0.dll",
    "api-ms-win-core-timezone-l1-1-0.dll",
    "api-ms-win-core-util-l1-1-0.dll",
    "api-ms-win-crt-convert-l1-1-0.dll",
    "api-ms-win-crt-environment-l1-1-0.dll",
    "api-ms-win-crt-filesystem-l1-1-0.dll",
    "api-ms-win-crt-heap-l1-1-0.dll",
    "api-ms-win-crt-math-l1-1-0.dll",
    "api-ms-win-crt-runtime-l1-1-0.dll",
    "api-ms-win-crt-stdio-l1-1-0.dll",
    "api-ms-win-crt-string-l1-1-0.dll",
    "api-ms-win-crt-time-l1-1-0.dll",
    "api-ms-win-crt-utility-l1-1-0.dll",
    "concrt140.dll",
    "msvcp140.dll",
    "ucrtbase.dll",
    "vcruntime140.dll",
    "libcrypto-1_1.dll",
    "libssl-1_1.dll",
};
static_assert(sizeof(s_dll_list) / sizeof(s_dll_list[0]) == 48, "one name per shipped library");

const char* const s_routine = "onLauncherDownloaded";

// The "unziper" folder below `folder`, created when missing.
fs::path prepareUnziper(const fs::path& folder) {
    const fs::path unziper = folder / "unziper";
    boost::system::error_code error;
    if (!fs::exists(unziper, error)) {
        fs::create_directory(unziper, error);
        if (error) {
            std::fprintf(stderr, "Error[%s]: create <%s> failed (%s).\n", s_routine,
                         unziper.string().c_str(), error.message().c_str());
        }
    }
    return unziper;
}

void copyLibraries(const fs::path& from, const fs::path& to) {
    for (const char* name : s_dll_list) {
        boost::system::error_code error;
        if (fs::is_regular_file(from / name, error)) {
            (void)copyOrReport(from / name, to / name, s_routine);
        }
    }
}

} // namespace

void Launcher::downloadLauncher(const std::string& url, const std::string& version) {
    Launcher* self = this;
    TaskCallbacks callbacks;
    callbacks.done = [self](const char* path) { self->onLauncherDownloaded(path ? path : ""); };
    callbacks.error = [self, version]() {
        self->onError(esStageDownloadLauncher, version.c_str());
    };
    callbacks.progress = [self, version](std::uint64_t now, std::uint64_t total) {
        self->onProgress(esStageDownloadLauncher, version.c_str(), now, total);
    };
    startDownloadTask(url, kDownloadFolder, std::move(callbacks));
}

void Launcher::onLauncherDownloaded(const std::string& path) {
    const fs::path folder = currentFolder();
    removeListedPaths(folder, manifest->launcherDeleteFiles, s_routine);
    const fs::path unziper = prepareUnziper(folder);
    // The running file, not argv[0]: the copy and the waiting side must name it exactly.
    const fs::path program = ownExecutablePath(exePath);
    const fs::path copy = unziper / program.filename();
    (void)copyOrReport(program, copy, s_routine);
    copyLibraries(folder, unziper);

    const std::vector<std::string> arguments = formatArguments(
        {"--notoccupied=%1%", "--unzip=%2%"}, program.string(), absoluteOrSame(path).string());
    if (!startProcess(copy.string(), arguments, unziper.string())) {
        std::fprintf(stderr, "Error[%s]: start <%s> failed.\n", s_routine, copy.string().c_str());
    }
    onQuit();
}
