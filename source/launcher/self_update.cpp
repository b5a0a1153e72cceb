/*
 * Replaces the launcher by way of a helper copy, since a running program's files may be locked.
 * handOverToCopy runs in the old launcher and starts a copy of it from the "unziper" folder. In
 * that copy continueHandOver waits for the old program, unpacks the zip over the launcher's folder
 * and starts the new launcher. The new launcher passes through continueHandOver too, waits for the
 * copy and removes its folder. The processes share no state but the command line arguments that
 * each one passes to the next.
 */
#include "launcher/self_update.h"

#include "launcher/file_work.h"
#include "platform/file_in_use.h"
#include "platform/process.h"
#include "platform/shipped_libraries.h"
#include "report/report.h"
#include "transfer/zip_extract.h"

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

// A library that is not a regular file in `from` is skipped without a report.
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

// Step 2: unpack the new launcher into the launcher's folder and start it there,
// naming this copy and its folder.
void unzipAndStartLauncher(const std::string& zipPath, const std::string& exePath) {
    // In this process the program is the copy, so its folder is the one the new launcher is told
    // to remove.
    const fs::path program = ownExecutablePath(exePath);
    const fs::path copyFolder = program.parent_path();
    // The copy's parent, "../" from the copy's own folder, named absolutely so
    // that the unpacking and the start below agree whatever the current directory.
    const fs::path launcherFolder = copyFolder.parent_path();
    (void)ExtractZip(zipPath, launcherFolder, ProgressCallback());
    // Started under the fixed name "launcher", whatever name the copy took over from the old
    // program.
    const fs::path launcher = launcherFolder / executableFileName("launcher");
    // The new launcher gets both paths because it has to wait for this copy to end before it can
    // remove the folder the copy runs from.
    startOrReport(launcher,
                  formatArguments({"--notoccupied=%1%", "--remove=%2%"}, program.string(),
                                  copyFolder.string()),
                  launcherFolder, kHandOverRoutine);
}

} // namespace

void handOverToCopy(const InstallLayout& layout, const std::vector<std::string>& deleteFiles,
                    const std::string& exePath, const fs::path& zip) {
    const fs::path& folder = layout.launcherFolder();
    removeListedPaths(folder, deleteFiles, s_step1);
    const fs::path unziper = layout.unziper();
    prepareUnziper(unziper);
    // The running file, not argv[0]: the copy and the waiting side must name it exactly.
    const fs::path program = ownExecutablePath(exePath);
    // The copy keeps the program's file name but stands in another folder, so the original can be
    // replaced while the copy runs.
    const fs::path copy = unziper / program.filename();
    (void)copyOrReport(program, copy, s_step1);
    // With libraries of its own beside it, the copy need not hold those in the launcher's folder,
    // which the unpacking may overwrite.
    copyLibraries(folder, unziper);
    // The zip is named absolutely because the copy is started with another folder, from which a
    // relative path could lead elsewhere.
    startOrReport(copy,
                  formatArguments({"--notoccupied=%1%", "--unzip=%2%"}, program.string(),
                                  absoluteOrSame(zip).string()),
                  unziper, s_step1);
}

// Waiting comes first, as both later steps touch files that the named program may still hold. The
// result tells the caller whether to go on as a normal start: false means the new launcher's start
// has been attempted and this process has done its part.
bool continueHandOver(const CommandLine& line) {
    if (line.notOccupied) {
        waitUntilReleased(*line.notOccupied);
    }
    if (line.remove) {
        removeOrReport(*line.remove, kHandOverRoutine);
    }
    if (line.unzip) {
        unzipAndStartLauncher(*line.unzip, line.exePath);
        return false;
    }
    return true;
}

// A path that does not exist, or cannot be queried, counts as released.
void waitUntilReleased(const fs::path& path) {
    boost::system::error_code error;
    if (!fs::exists(path, error)) {
        return;
    }
    // There is no time limit: the file is probed about every 100 ms until it is released or the
    // probe itself fails. A failed probe is reported and ends the wait, so the caller goes on.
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

// Joins without normalising, so ".." parts stay in the result. If the current folder cannot be
// read, the path comes back as given.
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
        // Both values are fed to each template, though one may use a single value; without
        // clearing this bit "--unzip=%2%" would pass but "--notoccupied=%1%" would throw for the
        // surplus value. A template asking for %3% still throws.
        format.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
        // The values are inserted, not parsed, so a percent sign in a path is kept as it is.
        arguments.push_back(str(format % first % second));
    }
    return arguments;
}
