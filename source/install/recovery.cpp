#include "install/recovery.h"
#include "report/report.h"

#include "install/discard.h"
#include "install/launcher_swap.h"
#include "install/line_swap.h"
#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/test_hooks.h"
#include "layout/install_layout.h"

#include <boost/filesystem/operations.hpp>

#include <optional>
#include <set>

namespace fs = boost::filesystem;

namespace install {

namespace {

// Line folder names that have a staging or set-aside folder.
std::set<std::string> interruptedLines(const fs::path& tempDir) {
    std::set<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(tempDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!fs::is_directory(it->symlink_status()))
            continue;
        const std::optional<std::string> name = stagedFolderName(it->path().filename().string());
        if (name && *name != kLauncherStaged)
            names.insert(*name);
    }
    return names;
}

[[nodiscard]] bool restoreLine(const fs::path& lineFolder, const fs::path& old) {
    // With both folders present the live one stays and the set-aside one is removed; with no
    // set-aside folder there is nothing to do, which counts as success.
    if (!present(old) || present(lineFolder))
        return !present(old) || removeTree(old, "recover");
    boost::system::error_code ec;
    fs::rename(old, lineFolder, ec);
    if (ec)
        reportFailed("recover", "rename <" + old.string() + "> to <" + lineFolder.string() + ">");
    return !ec;
}

[[nodiscard]] bool finishSwappedLine(const fs::path& lineFolder, const fs::path& old,
                                     const RecoveredLineCallback& recovered) {
    if (!present(lineFolder))
        return restoreLine(lineFolder, old);
    std::string markerText;
    if (readCompleteMarker(lineFolder, markerText)) {
        // Runs before the marker is removed: an interruption in between brings it again at the
        // next start, so the callback must bear a repeat for the same line.
        if (recovered)
            recovered(lineFolder, markerText);
        boost::system::error_code ec;
        fs::remove(lineFolder / s_completeMarker, ec);
        if (ec) {
            reportFailedOn("recover", "remove", (lineFolder / s_completeMarker).string());
            return false;
        }
        swapStep("marker-removed");
    }
    if (!removeTree(old, "recover"))
        return false;
    swapStep("old-removed");
    return true;
}

[[nodiscard]] bool recoverLine(const fs::path& lineFolder, const fs::path& tempDir,
                               const RecoveredLineCallback& recovered) {
    const fs::path stage = lineStageFolder(tempDir, lineFolder);
    const fs::path old = lineSetAsideFolder(tempDir, lineFolder);
    std::string markerText;
    if (present(stage) && readCompleteMarker(stage, markerText)) {
        return static_cast<bool>(swapInLine(lineFolder, tempDir, [&](const std::string& text) {
            if (recovered)
                recovered(lineFolder, text);
        }));
    }
    if (present(stage))
        return setAsideForDiscard(stage, tempDir) && restoreLine(lineFolder, old);
    return finishSwappedLine(lineFolder, old, recovered);
}

[[nodiscard]] bool recoverLauncher(const fs::path& baseDir, const fs::path& tempDir,
                                   const fs::path& executable) {
    const fs::path stage = launcherStageFolder(tempDir);
    if (!present(stage))
        return true;
    std::string markerText;
    if (readCompleteMarker(stage, markerText))
        return swapInLauncher(baseDir, tempDir, executable);
    return setAsideForDiscard(stage, tempDir);
}

} // namespace

bool recover(const fs::path& baseDir, const fs::path& tempDir, const fs::path& launcherExecutable,
             const RecoveredLineCallback& recovered) {
    bool whole = recoverLauncher(baseDir, tempDir, launcherExecutable);
    // The names are gathered before the first repair changes the folder being walked. recoverLine
    // stands before && so that one failure does not skip the lines after it.
    for (const std::string& name : interruptedLines(tempDir))
        whole = recoverLine(baseDir / name, tempDir, recovered) && whole;
    return whole;
}

} // namespace install
