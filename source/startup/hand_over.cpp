#include "startup/hand_over.h"

#include "install/file_work.h"
#include "install/hand_over_ticket.h"
#include "install/launcher_swap.h"
#include "install/stage_unpack.h"
#include "install/staging.h"
#include "lock/instance_lock.h"
#include "platform/file_in_use.h"
#include "platform/process.h"
#include "platform/shipped_libraries.h"
#include "report/report.h"
#include "startup/hand_over_check.h"
#include "startup/hand_over_wait.h"

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <chrono>
#include <thread>

namespace fs = boost::filesystem;

namespace {

const char* const s_step1 = "onLauncherDownloaded";

// The "unziper" folder, created when missing.
void prepareUnziper(const fs::path& unziper) {
    boost::system::error_code error;
    if (!fs::exists(unziper, error)) {
        fs::create_directory(unziper, error);
        if (error) {
            report(ReportLevel::Error, s_step1,
                   "create <" + unziper.string() + "> failed (" + error.message() + ").");
        }
    }
}

void copyLibraries(const fs::path& from, const fs::path& to) {
    for (const char* name : shippedLibraries()) {
        boost::system::error_code error;
        if (fs::is_regular_file(from / name, error)) {
            (void)copyOrReport(from / name, to / name, s_step1);
        }
    }
}

void startOrReport(const fs::path& program, const std::vector<std::string>& arguments,
                   const fs::path& folder, const char* routine) {
    if (!startProcess(program, arguments, folder)) {
        reportFailedOn(routine, "start", program.string());
    }
}

} // namespace

std::vector<std::string> withTicket(const InstallLayout& layout,
                                    std::vector<std::string> arguments) {
    install::HandOverTicket ticket{layout.launcherFolder(), {}};
    for (const std::string& argument : arguments) {
        std::string key;
        std::string value;
        if (splitOption(argument, key, value) && isHandOverOption(key))
            ticket.options[key] = value;
    }
    if (const std::optional<std::string> name = install::issueTicket(layout.downloads(), ticket))
        arguments.push_back(std::string("--") + install::kTicketOption + "=" + *name);
    return arguments;
}

namespace {

// Step 2: move the staged launcher over the launcher's folder and start it there,
// naming this copy and its folder.
void swapAndStartLauncher(const std::string& zipPath, const std::string& exePath) {
    const fs::path program = ownExecutablePath(exePath);
    const fs::path copyFolder = program.parent_path();
    // The copy's parent, "../" from the copy's own folder, named absolutely so
    // that the swap and the start below agree whatever the current directory.
    const InstallLayout target(copyFolder.parent_path());
    const fs::path& launcherFolder = target.launcherFolder();
    const std::unique_ptr<InstanceLock> lock = takeHandOverLock(target);
    const fs::path executable = executableFileName("launcher");
    const fs::path stage = target.launcherStagingFolder();
    std::string marker;
    // A launcher that staged nothing (an older one) hands over the zip alone.
    if (!install::readCompleteMarker(stage, marker)) {
        if (const install::InstallOutcome staged =
                install::unpackIntoStage(zipPath, stage, executable,
                                         fs::path(zipPath).filename().string(), ProgressCallback());
            !staged) {
            report(ReportLevel::Error, kHandOverRoutine,
                   "launcher archive <" + zipPath + "> not staged (" + staged.cause() + ").");
        }
    }
    // Each file is the old one or the new one at any moment: whichever launcher stands
    // there is whole, and the next start completes an interrupted swap.
    const bool staged = install::readCompleteMarker(stage, marker);
    std::vector<std::string> arguments = formatArguments({"--notoccupied=%1%", "--remove=%2%"},
                                                         program.string(), copyFolder.string());
    if (!staged || !install::swapInLauncher(launcherFolder, target.downloads(), executable)) {
        report(ReportLevel::Error, kHandOverRoutine,
               "swap of the launcher in <" + launcherFolder.string() + "> failed.");
        // The launcher that stands must not fetch this version again in its run.
        arguments.push_back(std::string("--") + kUpdateFailedOption + "=" +
                            (staged ? marker : zipPath));
    }
    startOrReport(launcherFolder / executable, withTicket(target, arguments), launcherFolder,
                  kHandOverRoutine);
}

} // namespace

std::unique_ptr<InstanceLock> takeHandOverLock(const InstallLayout& layout) {
    LockAttempt lock = InstanceLock::tryFor(layout.lockFile().string(), kHandOverLockWait);
    if (!lock) {
        report(ReportLevel::Error, kHandOverRoutine,
               "lock <" + layout.lockFile().string() + "> not taken; going on without it.");
        return nullptr;
    }
    return std::move(lock.value());
}

void handOverToCopy(const InstallLayout& layout, const std::vector<std::string>& deleteFiles,
                    const std::string& exePath, const fs::path& zip) {
    const fs::path& folder = layout.launcherFolder();
    // The running file, not argv[0]: the copy and the waiting side must name it exactly.
    const fs::path program = ownExecutablePath(exePath);
    const fs::path unziper = layout.unziper();
    reportNote(s_step1, "hand-over step 1 of 3: this launcher copies itself to <" +
                            unziper.string() + "> and starts the copy with <" +
                            absoluteOrSame(zip).string() + ">");
    // What the hand-over itself needs stays, whatever the list names.
    removeListedPaths(folder, deleteFiles, s_step1,
                      {program, folder / executableFileName("launcher"), layout.downloads(),
                       unziper, layout.lockFile()});
    prepareUnziper(unziper);
    const fs::path copy = unziper / program.filename();
    (void)copyOrReport(program, copy, s_step1);
    copyLibraries(folder, unziper);
    startOrReport(
        copy,
        withTicket(layout, formatArguments({"--notoccupied=%1%", "--unzip=%2%"}, program.string(),
                                           absoluteOrSame(zip).string())),
        unziper, s_step1);
}

namespace {

// What follows the wait, in the order the options are documented.
bool continueAfterWait(const CommandLine& line) {
    if (line.remove) {
        removeOrReport(*line.remove, kHandOverRoutine);
    }
    if (line.unzip) {
        swapAndStartLauncher(*line.unzip, line.exePath);
        return false;
    }
    return true;
}

} // namespace

bool continueHandOver(const CommandLine& line) {
    // The copy waits on a worker thread, so that its window can show a long wait.
    if (line.unzip && line.notOccupied) {
        startCopyWork(*line.notOccupied, [line] { (void)continueAfterWait(line); });
        return false;
    }
    if (line.notOccupied) {
        waitUntilReleased(*line.notOccupied);
    }
    return continueAfterWait(line);
}

void waitUntilReleased(const fs::path& path) {
    boost::system::error_code error;
    if (!fs::exists(path, error)) {
        return;
    }
    for (;;) {
        const FileProbeResult probe = probeFileForUpdate(path);
        switch (probe.state) {
        case FileUpdateProbe::Released:
            return;
        case FileUpdateProbe::InUse:
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            break;
        case FileUpdateProbe::Failed:
            report(ReportLevel::Error, kHandOverRoutine,
                   "wait for <" + path.string() + "> failed (" + probe.reason + ").");
            return;
        }
    }
}

fs::path absoluteOrSame(const fs::path& path) {
    if (path.is_absolute()) {
        return path;
    }
    boost::system::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? path : current / path;
}

fs::path ownExecutablePath(const std::string& exePath) {
    const fs::path running = runningExecutablePath();
    return running.empty() ? absoluteOrSame(exePath) : running;
}

std::vector<std::string> formatArguments(const std::vector<const char*>& templates,
                                         const std::string& first, const std::string& second) {
    std::vector<std::string> arguments;
    for (const char* text : templates) {
        boost::format format(text);
        format.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
        arguments.push_back(str(format % first % second));
    }
    return arguments;
}
