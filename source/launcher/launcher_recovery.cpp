// What a start does before its workflow: one launcher per folder, and the repair of
// what an interrupted install or self-update left.
#include "launcher/launcher.h"

#include "install/discard.h"
#include "install/file_work.h"
#include "install/launcher_swap.h"
#include "install/recovery.h"
#include "install/staging.h"
#include "lock/instance_lock.h"
#include "platform/file_in_use.h"
#include "platform/process.h"
#include "report/report.h"
#include "startup/hand_over.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace {

const char* const s_routine = "prepareStart";
// A normal start tries the lock once: a launcher that finds another at work leaves the
// install and the start of the software to it, even when it would end within moments.
constexpr std::chrono::milliseconds s_normalLockWait{0};

// The software key of a line folder "<key>-<major>.<minor>.x" holding `version`.
std::optional<std::string> lineKey(const fs::path& lineFolder, const VersionNumber& version) {
    const std::string name = lineFolder.filename().string();
    const std::string suffix = lineFolderName("", version);
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    return name.substr(0, name.size() - suffix.size());
}

// A line swap that recovery completed: its version (the marker's first line) is recorded
// and the release's delete list applied.
void recordRecovered(const InstallLayout& layout, const fs::path& lineFolder,
                     const std::string& markerText) {
    const install::LineMarker marker = install::readLineMarker(markerText);
    removeListedPaths(lineFolder, marker.deleteFiles, "onSoftwareDownloaded");
    VersionNumber version;
    const std::optional<std::string> key =
        readVersionText(marker.version, version) ? lineKey(lineFolder, version) : std::nullopt;
    if (!key) {
        report(ReportLevel::Error, s_routine,
               "marker <" + marker.version + "> of <" + lineFolder.string() + "> not recorded.");
        return;
    }
    LocalVersionRecord record;
    const fs::path file = layout.versionFile(*key);
    (void)record.load(file);
    record.recordInstalled(version);
    if (const SaveResult saved = record.save(file); !saved) {
        report(ReportLevel::Error, s_routine,
               "save <" + file.string() + "> failed (" + saved.failure + ").");
    }
}

bool copyRunsInUnziper(const InstallLayout& layout) {
    const fs::path copy = layout.unziper() / executableFileName("launcher");
    return install::present(copy) && probeFileForUpdate(copy).state == FileUpdateProbe::InUse;
}

// The folder of a hand-over copy that was ended before the new launcher removed it.
void removeLeftOverCopy(const InstallLayout& layout) {
    if (install::present(layout.unziper()))
        removeOrReport(layout.unziper(), s_routine);
}

} // namespace

bool Launcher::prepareStart() {
    LockAttempt lock = InstanceLock::tryFor(layout.lockFile().string(),
                                            handedOver ? kHandOverLockWait : s_normalLockWait);
    if (!lock) {
        // Without a lock nothing here is touched; a failure to take one is not silent.
        if (lock.kind() == LockRefusal::Failed) {
            lockFailure = lock.cause();
            return true;
        }
        reportNote(s_routine, "another launcher is at work in this folder (it holds <" +
                                  layout.lockFile().string() + ">): this start leaves it be");
        return false;
    }
    instanceLock = std::move(lock.value());
    if (!handedOver) {
        if (copyRunsInUnziper(layout)) {
            reportNote(s_routine, "a self-update is under way (the copy in <" +
                                      layout.unziper().string() +
                                      "> runs): this start leaves it be");
            return false;
        }
        removeLeftOverCopy(layout);
    }
    const fs::path executable = executableFileName("launcher");
    const fs::path launcherStage = layout.launcherStagingFolder();
    std::string marker;
    const bool launcherStaged = install::readCompleteMarker(launcherStage, marker) &&
                                install::present(launcherStage / executable);
    const InstallLayout& where = layout;
    if (!install::recover(layout.launcherFolder(), layout.downloads(), executable,
                          [&where](const fs::path& lineFolder, const std::string& text) {
                              recordRecovered(where, lineFolder, text);
                          })) {
        report(ReportLevel::Error, s_routine,
               "recovery of <" + layout.downloads().string() + "> left something undone.");
    }
    // What an interruption left unfinished goes while the start goes on.
    install::discardInBackground(layout.downloads());
    if (launcherStaged && !install::present(launcherStage)) {
        // This program's file was replaced: the new launcher goes on in its place. Named
        // as a hand-over so that it waits for this process's lock.
        const fs::path launcher = layout.launcherFolder() / executable;
        const fs::path kept = layout.keptLauncherFolder() / executable;
        std::vector<std::string> arguments = withTicket(layout, {"--notoccupied=" + kept.string()});
        const auto requested = options.find("softwarever");
        if (requested != options.end())
            arguments.push_back("--softwarever=" + requested->second);
        if (startProcess(launcher, arguments, layout.launcherFolder())) {
            return false;
        }
        reportFailedOn(s_routine, "start", launcher.string());
    }
    if (install::present(layout.keptLauncherFolder())) {
        (void)install::removeKeptLauncher(layout.downloads());
    }
    return true;
}
