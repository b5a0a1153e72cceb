// The Launcher itself: its settings checked, the console's reporting slots, the command
// line taken, and the workflow's one way to end a stage (failStage, runStep).
#include "launcher/launcher.h"

#include "install/discard.h"
#include "integrity/public_keys.h"
#include "lock/instance_lock.h"
#include "report/report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

Launcher* s_launcher = nullptr;

namespace {

// Runs in the constructor's initializer list, so an empty required setting throws before any
// member is built.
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

} // namespace

Launcher::Launcher(const LauncherSettings& settings, const InstallLayout& layout)
    : settings(checkedSettings(settings)), publicKeys(checkedKeys(settings.publicKeys)),
      layout(layout), manifest(std::make_unique<UpdateManifest>()),
      localVersions(std::make_unique<LocalVersionRecord>()) {}

Launcher::~Launcher() = default; // out of line: InstanceLock is complete here

// The console offers no choice, so the slot answers at once with a fixed key.
void Launcher::onSelectSoftware() {
    installOrStart("tavrik");
}

// This version does not return, so whatever must happen after a failure has to be done before the
// call. A POSIX parent sees exit(-1) as 255, the low eight bits.
void Launcher::onError(int type, const char* data) {
    reportNote("onError",
               "the run ends with status 255 after the error of stage " + std::to_string(type));
    reportLine(ReportLevel::Error,
               "Error: type=<" + std::to_string(type) + "> data=<" + (data ? data : "") + ">");
    // std::exit would flush too, but only after the wait below.
    std::fflush(stdout);
    install::waitForDiscards();
    std::exit(-1);
}

void Launcher::onProgress(int type, const char* data, std::uint64_t done, std::uint64_t total) {
    // Two 64-bit numbers take at most 20 digits each, so with the slash and the terminator 42
    // characters are enough.
    char counts[64];
    std::snprintf(counts, sizeof counts, "%" PRIu64 "/%" PRIu64, done, total);
    reportLine(ReportLevel::Output, "onProgress: type=<" + std::to_string(type) + "> data=<" +
                                        (data ? data : "") + "> progress=<" + counts + ">\n");
}

void Launcher::onQuit() {
    reportNote("onQuit", "the run ends with status 255 (quit)");
    std::fflush(stdout);
    install::waitForDiscards();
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
    // Only the option's presence counts here, not the path it names.
    handedOver = line.notOccupied.has_value();
}

void Launcher::failStage(LauncherStage stage, const std::string& data, const std::string& cause) {
    failStage(stage, data, cause, ShownCause::None);
}

void Launcher::failStage(LauncherStage stage, const std::string& data, const std::string& cause,
                         ShownCause shown) {
    // Reported before the test below, so that a later failure still leaves its line.
    report(ReportLevel::Error, "onError",
           "type=<" + std::to_string(stage) + "> cause: " + cause + ".");
    // exchange returns the old value, so when two threads fail at once exactly one sees false and
    // goes on; the other returns here. That also makes the winner the only writer of shownCause.
    if (stageFailed.exchange(true))
        return;
    shownCause = shownCauseText(shown);
    // The watcher is told before onError, since the base class's onError ends the process.
    if (stage == esStageFetchManifest && manifestWatch.settled)
        manifestWatch.settled(false);
    onError(stage, data.c_str());
}

void Launcher::enterStage(LauncherStage stage, const std::string& data) {
    runningStage = stage;
    runningData = data;
}

// The handlers only keep the text, and failStage is called once they are left, so an exception
// from failStage itself is not caught here. The stage is read after the step has ended: a step
// that entered stage 2, then stage 3, and threw is reported as stage 3.
void Launcher::runStep(const std::function<void()>& step) {
    std::string what;
    try {
        step();
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        // Takes what is not derived from std::exception, such as a thrown integer.
        what = "unknown exception";
    }
    failStage(runningStage, runningData, "exception (" + what + ")");
}
