/*
 * Empties a staging folder into the launcher's folder by renames, and separately removes the copy
 * kept of the old executable. The swap requires the stage's marker, keeps the old executable
 * aside, moves the new one, then moves the remaining files and removes the stage. The marker stays
 * in the stage until that removal, so a swap cut short while moving files can be run again: it
 * passes the marker check and handles only what is still staged.
 */
#include "install/launcher_swap.h"
#include "report/report.h"

#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/test_hooks.h"
#include "platform/file_replace.h"
#include "platform/process.h"

#include <boost/filesystem/operations.hpp>

#include <vector>

namespace fs = boost::filesystem;

namespace install {

namespace {

void fail(const char* what, const fs::path& path) {
    reportFailedOn("swapInLauncher", what, path.string());
}

bool isFile(const fs::path& path) {
    boost::system::error_code ec;
    // symlink_status does not follow links, so a link counts as no file, as does a missing path.
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// A whole copy or none: written under a temporary name, flushed, then renamed.
[[nodiscard]] bool keepAside(const fs::path& program, const fs::path& kept) {
    if (isFile(kept) || !isFile(program))
        return true; // kept before an interruption, or nothing to keep (first install)
    boost::system::error_code ec;
    fs::create_directories(kept.parent_path(), ec);
    const fs::path part = kept.string() + ".part";
    if (!ec)
        fs::copy_file(program, part, fs::copy_options::overwrite_existing, ec);
    // The order matters: a file under the kept name is taken as a whole copy by the next run, so
    // the data is flushed before the rename gives it that name.
    if (ec || !syncFile(part) || !replaceFile(part, kept)) {
        fail("keep aside of", program);
        return false;
    }
    return true;
}

[[nodiscard]] bool moveOver(const fs::path& from, const fs::path& to) {
    boost::system::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    const SystemOutcome moved = ec ? SystemOutcome::failure("") : replaceFile(from, to);
    if (!moved) {
        report(ReportLevel::Error, "swapInLauncher",
               "move <" + from.string() + "> over <" + to.string() + "> failed: " + moved.reason() +
                   ".");
        return false;
    }
    swapStep("replaced");
    return true;
}

// The staged files below `stage` (links are refused by the check before), marker left out.
[[nodiscard]] bool stagedFiles(const fs::path& stage, std::vector<fs::path>& files) {
    boost::system::error_code ec;
    fs::recursive_directory_iterator it(stage, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (fs::is_regular_file(it->symlink_status()) && it->path() != stage / s_completeMarker)
            files.push_back(it->path().lexically_relative(stage));
    }
    if (ec)
        fail("directory walk of", stage);
    return !ec;
}

} // namespace

bool swapInLauncher(const fs::path& launcherDir, const fs::path& tempDir,
                    const fs::path& executable) {
    const fs::path stage = launcherStageFolder(tempDir);
    std::string markerText;
    if (!readCompleteMarker(stage, markerText)) {
        fail("marker check of", stage);
        return false;
    }
    // The executable is no longer staged when an earlier run moved it; that run also dealt with
    // the old copy.
    if (isFile(stage / executable)) {
        if (!keepAside(launcherDir / executable, keptLauncherFolder(tempDir) / executable))
            return false;
        swapStep("kept-aside");
        if (!moveOver(stage / executable, launcherDir / executable))
            return false;
    }
    // Listed after the executable has moved, so it is not among these files.
    std::vector<fs::path> files;
    if (!stagedFiles(stage, files))
        return false;
    for (const fs::path& file : files) {
        if (!moveOver(stage / file, launcherDir / file))
            return false;
    }
    // A failed sync is reported but does not fail the swap, as the files already stand under their
    // new names.
    if (!syncFolder(launcherDir))
        fail("sync of", launcherDir);
    if (!removeTree(stage, "swapInLauncher"))
        return false;
    swapStep("stage-removed");
    return true;
}

bool removeKeptLauncher(const fs::path& tempDir) {
    const fs::path kept = keptLauncherFolder(tempDir);
    const fs::path running = runningExecutablePath();
    boost::system::error_code ec;
    if (!running.empty()) {
        // With the kept folder /t/kept, /t/kept/launcher gives "launcher", which lies inside and
        // blocks the removal; /opt/launcher gives "../../opt/launcher", whose leading ".." shows
        // it lies outside.
        const fs::path relative = running.lexically_relative(fs::weakly_canonical(kept, ec));
        if (!relative.empty() && *relative.begin() != "..") {
            report(ReportLevel::Error, "removeKeptLauncher",
                   "<" + running.string() + "> runs from <" + kept.string() + ">: not removed.");
            return false;
        }
    }
    return removeTree(kept, "removeKeptLauncher");
}

} // namespace install
