/*
 * Puts a staged folder in the place of a version line folder. swapInLine moves the live folder
 * aside, lets carryOver bring what the stage lacks, renames the stage into place, and only then
 * removes the marker and the old folder. Which folders exist shows how far an interrupted swap
 * came, so the order of the steps must be kept.
 */
#include "install/line_swap.h"
#include "report/report.h"

#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/swap_steps.h"
#include "platform/file_replace.h"

#include <boost/filesystem/operations.hpp>

#include <vector>

namespace fs = boost::filesystem;

namespace install {

namespace {

void fail(const char* what, const fs::path& path) {
    reportFailedOn("swapInLine", what, path.string());
}

// Serves single files too: carryOver moves both kinds of entry with it.
[[nodiscard]] bool renameFolder(const fs::path& from, const fs::path& to) {
    boost::system::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        report(ReportLevel::Error, "swapInLine",
               "rename <" + from.string() + "> to <" + to.string() + "> failed: " + ec.message() +
                   ".");
        return false;
    }
    return true;
}

// The parent is synced because it holds the renamed entry. A failure is only reported, as the
// rename has already happened.
void syncParent(const fs::path& path) {
    std::string reason;
    if (!syncFolder(path.parent_path(), reason))
        fail("sync of the folder of", path);
}

bool isFolder(const fs::path& path) {
    boost::system::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// swapInLine has removed an `old` that stood beside a live folder, so one found here means that
// the live folder was already moved.
[[nodiscard]] bool setAside(const fs::path& lineFolder, const fs::path& old) {
    if (present(old))
        return true; // set aside before an interruption
    boost::system::error_code ec;
    // `ec` is set only by create_directory; renameFolder reports its own errors.
    if (!present(lineFolder))
        fs::create_directory(old, ec); // a first install: the empty folder marks the swap
    else if (!renameFolder(lineFolder, old))
        return false;
    if (ec) {
        fail("create_directory", old);
        return false;
    }
    syncParent(old);
    return true;
}

} // namespace

bool carryOver(const fs::path& from, const fs::path& to) {
    std::vector<fs::path> entries;
    boost::system::error_code ec;
    // The listing is finished before the first move, because renaming entries out of a folder
    // while iterating over it gives unspecified results.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) {
        fail("directory listing of", from);
        return false;
    }
    bool whole = true;
    for (const fs::path& entry : entries) {
        const fs::path target = to / entry.filename();
        // Where both sides have a file of the same name, the staged one wins and the old one stays
        // behind, to be deleted with its folder.
        if (!present(target)) {
            if (!renameFolder(entry, target)) {
                whole = false;
                // One failure does not stop the other entries from being moved, but the result
                // stays false.
                continue;
            }
            swapStep("carry");
        } else if (isFolder(entry) && isFolder(target)) {
            // The call stands before `whole`, since the other order would skip the folder after an
            // earlier failure.
            whole = carryOver(entry, target) && whole;
        }
    }
    return whole;
}

bool swapInLine(const fs::path& lineFolder, const fs::path& tempDir,
                const SwappedCallback& swapped) {
    const fs::path stage = lineStageFolder(tempDir, lineFolder);
    const fs::path old = lineSetAsideFolder(tempDir, lineFolder);
    std::string markerText;
    if (!readCompleteMarker(stage, markerText)) {
        fail("marker check of", stage);
        return false;
    }
    // Beside a live folder, a set-aside folder is what an earlier, finished swap failed to
    // remove: its user files were carried over then.
    if (present(old) && present(lineFolder) && !removeTree(old, "swapInLine"))
        return false;
    if (!setAside(lineFolder, old))
        return false;
    swapStep("set-aside");
    // The marker's name in the old folder is a stray of an interrupted swap: not carried.
    boost::system::error_code ec;
    fs::remove(old / s_completeMarker, ec);
    if (!carryOver(old, stage))
        return false;
    swapStep("carried");
    // The marker travels with the folder, so until it is removed below it shows that the swap is
    // not finished.
    if (!renameFolder(stage, lineFolder))
        return false;
    syncParent(lineFolder);
    swapStep("renamed");
    if (swapped)
        swapped(markerText);
    fs::remove(lineFolder / s_completeMarker, ec);
    if (ec) {
        fail("remove", lineFolder / s_completeMarker);
        return false;
    }
    syncParent(lineFolder / s_completeMarker);
    swapStep("marker-removed");
    // If this fails, the new folder is already live, and the next swap clears the leftover at its
    // start.
    if (!removeTree(old, "swapInLine"))
        return false;
    swapStep("old-removed");
    return true;
}

} // namespace install
