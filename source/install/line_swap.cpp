#include "install/line_swap.h"
#include "report/report.h"

#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/test_hooks.h"
#include "platform/file_in_use.h"
#include "platform/file_replace.h"

#include <boost/filesystem/operations.hpp>

#include <vector>

namespace fs = boost::filesystem;

namespace install {

namespace {

// A rename done by the swap, undone in reverse order when the swap cannot finish.
struct Move {
    fs::path from;
    fs::path to;
};

// What a swap has done so far, and whether a refusal came from a file in use.
struct SwapState {
    std::vector<Move> carried;
    bool madeOld = false; // the set-aside folder was made for a first install
    bool inUse = false;
};

void fail(const char* what, const fs::path& path) {
    reportFailedOn("swapInLine", what, path.string());
}

[[nodiscard]] bool renameFolder(const fs::path& from, const fs::path& to, SwapState* state) {
    boost::system::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        if (state && refusedInUse(ec))
            state->inUse = true;
        report(ReportLevel::Error, "swapInLine",
               "rename <" + from.string() + "> to <" + to.string() + "> failed: " + ec.message() +
                   ".");
        return false;
    }
    return true;
}

void syncParent(const fs::path& path) {
    if (!syncFolder(path.parent_path()))
        fail("sync of the folder of", path);
}

bool isFolder(const fs::path& path) {
    boost::system::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

[[nodiscard]] bool setAside(const fs::path& lineFolder, const fs::path& old, SwapState& state) {
    if (present(old))
        return true; // set aside before an interruption
    boost::system::error_code ec;
    if (!present(lineFolder)) {
        fs::create_directory(old, ec); // a first install: the empty folder marks the swap
        state.madeOld = !ec;
    } else if (!renameFolder(lineFolder, old, &state))
        return false;
    if (ec) {
        fail("create_directory", old);
        return false;
    }
    syncParent(old);
    return true;
}

[[nodiscard]] bool carryInto(const fs::path& from, const fs::path& to, SwapState* state) {
    std::vector<fs::path> entries;
    boost::system::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) {
        fail("directory listing of", from);
        return false;
    }
    bool whole = true;
    for (const fs::path& entry : entries) {
        const fs::path target = to / entry.filename();
        if (!present(target)) {
            if (!renameFolder(entry, target, state)) {
                whole = false;
                continue;
            }
            if (state)
                state->carried.push_back({entry, target});
            swapStep("carry");
        } else if (isFolder(entry) && isFolder(target)) {
            whole = carryInto(entry, target, state) && whole;
        }
    }
    return whole;
}

// Moves the carried entries back and the set-aside folder back to the live name (or
// removes it when it stood for a missing line). False when any of it failed.
[[nodiscard]] bool undo(const fs::path& lineFolder, const fs::path& old, SwapState& state) {
    swapStep("refused");
    bool whole = true;
    for (auto move = state.carried.rbegin(); move != state.carried.rend(); ++move)
        whole = renameFolder(move->to, move->from, nullptr) && whole;
    if (!whole)
        return false;
    boost::system::error_code ec;
    // An empty set-aside folder stood for a missing line (made here or before a kill).
    if (state.madeOld || (fs::is_empty(old, ec) && !ec)) {
        fs::remove(old, ec);
        if (ec) {
            fail("remove", old);
            return false;
        }
    } else if (!renameFolder(old, lineFolder, nullptr)) {
        return false;
    }
    syncParent(old);
    swapStep("undone");
    return true;
}

} // namespace

bool carryOver(const fs::path& from, const fs::path& to) {
    return carryInto(from, to, nullptr);
}

SwapResult swapInLine(const fs::path& lineFolder, const fs::path& tempDir,
                      const SwappedCallback& swapped) {
    const fs::path stage = lineStageFolder(tempDir, lineFolder);
    const fs::path old = lineSetAsideFolder(tempDir, lineFolder);
    std::string markerText;
    if (!readCompleteMarker(stage, markerText)) {
        fail("marker check of", stage);
        return {SwapOutcome::Refused};
    }
    // Beside a live folder, a set-aside folder is what an earlier, finished swap failed to
    // remove: its user files were carried over then.
    if (present(old) && present(lineFolder) && !removeTree(old, "swapInLine"))
        return {SwapOutcome::Refused};
    SwapState state;
    if (!setAside(lineFolder, old, state))
        return {state.inUse ? SwapOutcome::InUse : SwapOutcome::Refused};
    swapStep("set-aside");
    // The marker's name in the old folder is a stray of an interrupted swap: not carried.
    boost::system::error_code ec;
    fs::remove(old / s_completeMarker, ec);
    const bool carried = carryInto(old, stage, &state);
    if (carried)
        swapStep("carried");
    if (!carried || !renameFolder(stage, lineFolder, &state)) {
        if (!undo(lineFolder, old, state))
            report(ReportLevel::Error, "swapInLine",
                   "<" + lineFolder.string() +
                       "> not restored; the next start completes the swap.");
        return {state.inUse ? SwapOutcome::InUse : SwapOutcome::Refused};
    }
    syncParent(lineFolder);
    swapStep("renamed");
    if (swapped)
        swapped(markerText);
    fs::remove(lineFolder / s_completeMarker, ec);
    if (ec) {
        fail("remove", lineFolder / s_completeMarker);
        return {SwapOutcome::Standing};
    }
    syncParent(lineFolder / s_completeMarker);
    swapStep("marker-removed");
    if (!removeTree(old, "swapInLine"))
        return {SwapOutcome::Standing};
    swapStep("old-removed");
    return {SwapOutcome::Swapped};
}

} // namespace install
