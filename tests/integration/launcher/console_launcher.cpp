// The base Launcher as a program: reports on the console, no window. The
// workflow ends the process through exit() from a worker thread.
//
// For the interruption tests, LAUNCHER_TEST_STOP_AT=POINT ends the process with
// SIGKILL at that point: a swap step ("renamed", "replaced#2": the second time),
// or "downloaded:BYTES" / "unpacked:BYTES" once the software's download or its
// unpacking (which runs while it downloads) has reached BYTES, or "hashed:BYTES" once a
// patch has hashed BYTES of the installed files. LAUNCHER_TEST_HOLD_AT=STEP:FILE holds the
// thread that reaches swap step STEP until FILE exists.
#include "build_settings.h"
#if BUILD_TEST_VENDOR_PORT
#include "app/test_vendor_port.h"
#endif

#include "install/test_hooks.h"
#include "launcher/launcher.h"
#include "platform/arguments.h"
#include "report/report.h"
#include "startup/command_line.h"
#include "startup/hand_over_wait.h"
#include "startup/run_log_start.h"
#include "startup/usage.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace {

std::string s_stopStep;
int s_stopCount = 1;
int s_seen = 0;
int s_stopStage = -1;
unsigned long long s_stopByte = 0;
unsigned long long s_stopUnpacked = 0;

void stopHere() {
    std::fflush(nullptr);
#if defined(SIGKILL)
    std::raise(SIGKILL);
#endif
    std::_Exit(137); // no SIGKILL here: ended as abruptly as the system allows
}

std::string s_holdStep;
std::string s_holdUntil;

void onStep(const char* step) {
    if (!s_holdStep.empty() && s_holdStep == step) {
        boost::system::error_code ec;
        while (!boost::filesystem::exists(s_holdUntil, ec))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!s_stopStep.empty() && s_stopStep == step && ++s_seen == s_stopCount)
        stopHere();
}

void readHoldPoint() {
    const char* value = std::getenv("LAUNCHER_TEST_HOLD_AT");
    const std::string point = value ? value : "";
    const std::size_t colon = point.find(':');
    if (colon == std::string::npos)
        return;
    s_holdStep = point.substr(0, colon);
    s_holdUntil = point.substr(colon + 1);
    install::setSwapStepHook(onStep);
}

void onUnpacked(std::uint64_t unpacked) {
    if (unpacked >= s_stopUnpacked)
        stopHere();
}

void readStopPoint() {
    const char* value = std::getenv("LAUNCHER_TEST_STOP_AT");
    if (!value)
        return;
    const std::string point = value;
    // Progress of a stage: the software's download, or the unpacking stage's progress
    // that a patch reports while it hashes the installed files.
    const std::pair<std::string, int> progressStops[] = {{"downloaded:", esStageDownloadSoftware},
                                                         {"hashed:", esStageUnzipSoftware}};
    for (const auto& [prefix, stage] : progressStops) {
        if (point.compare(0, prefix.size(), prefix) == 0) {
            s_stopStage = stage;
            s_stopByte = std::strtoull(point.c_str() + prefix.size(), nullptr, 10);
            return;
        }
    }
    const std::string unpacked = "unpacked:";
    if (point.compare(0, unpacked.size(), unpacked) == 0) {
        s_stopUnpacked = std::strtoull(point.c_str() + unpacked.size(), nullptr, 10);
        install::setUnpackedHook(onUnpacked);
        return;
    }
    s_stopStep = point;
    const std::size_t hash = point.find('#');
    if (hash != std::string::npos) {
        s_stopCount = std::atoi(point.c_str() + hash + 1);
        s_stopStep.resize(hash);
    }
    install::setSwapStepHook(onStep);
}

class ConsoleLauncher : public Launcher {
public:
    using Launcher::Launcher;
    void onProgress(int type, const char* data, std::uint64_t done, std::uint64_t total) override {
        Launcher::onProgress(type, data, done, total);
        if (type == s_stopStage && done >= s_stopByte)
            stopHere();
    }
};

} // namespace

int main(int argc, char** argv) {
    readStopPoint();
    readHoldPoint();
    LauncherSettings settings{build::kManifestUrl, build::kLauncherKey, build::kLauncherVersion,
                              build::kPublicKeys};
#if BUILD_TEST_VENDOR_PORT
    settings.manifestUrl = build::withTestVendorPort(settings.manifestUrl);
#endif
    settings.site = build::kSite;
    settings.minSerial = build::kMinSerial;
    // The launcher's limits with a short time window, so that a stalled server costs the
    // tests seconds; the connect timeout stays roomy for a loaded machine.
    settings.pace.connectTimeoutSeconds = 10;
    settings.pace.lowSpeedSeconds = 3;
    // Attempts spaced at a tenth of the launcher's own: a failing download costs 2.4 s.
    settings.pace.retryBaseMilliseconds = 25;
    settings.pace.connections = build::kConnections;
    settings.pace.splitMinBytes = build::kSplitMinBytes;
    // Never destroyed: worker threads use it until the process ends.
    s_launcher = new ConsoleLauncher(settings);
    Utf8Arguments arguments(argc, argv); // lives as long as the process
    const InstallLayout& layout = s_launcher->getLayout();
    // Read once: the usage, the log and the launcher take the same line.
    const std::optional<CommandLine> line = readCommandLine(arguments.argc(), arguments.argv());
    if (printUsageWhenAsked(line, layout))
        return 0;
    beginRunLog(line, layout);
    noteRunStart(arguments.argc(), arguments.argv(), line, layout, settings.runningVersion,
                 settings.manifestUrl);
    if (!parseCommandLine(line)) {
        if (!copyWorkRunning()) {
            reportNote("main", "the run ends with status 255 (start-up ended)");
            return -1;
        }
        for (;;) // the hand-over copy's worker ends the process
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // The folder's lock held: the previous log is rotated; without it, appended to.
    const bool goOn = s_launcher->prepareStart();
    openNormalStartLog(layout, goOn && s_launcher->holdsFolderLock());
    if (!goOn) {
        reportNote("main", "the run ends with status 0");
        return 0;
    }
    s_launcher->run();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}
