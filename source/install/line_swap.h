// Swapping a checked staging folder in for a version line folder, synchronously on the
// calling thread. Every step is a rename on one file system, so that an interruption at any
// point leaves a state from which recover() ends with the old install or the new one whole.
#pragma once

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>

namespace install {

// Called once the new folder is in place, with the text of its marker, before the marker
// and the set-aside folder are removed: the place to record the installed version, so that
// no interruption leaves the record naming another version than the folder holds. It may be
// called again for the same swap by recover() after an interruption.
using SwappedCallback = std::function<void(const std::string& markerText)>;

// How a swap ended.
enum class SwapOutcome {
    Swapped,  // the new folder stands and what was left of the swap is removed
    Standing, // the new folder stands; removing the marker or the set-aside folder failed
    InUse,    // a file of the line is in use (Windows: a running program, a scanner):
              // what was renamed is undone, the staged folder stays whole; worth retrying
    Refused,  // for another reason; also undone where it could be (see below)
};

struct [[nodiscard]] SwapResult {
    SwapOutcome outcome;
    // True once the new folder stands (Swapped or Standing).
    bool standing() const {
        return outcome == SwapOutcome::Swapped || outcome == SwapOutcome::Standing;
    }
    explicit operator bool() const { return outcome == SwapOutcome::Swapped; }
};

// Swaps lineStageFolder(tempDir, lineFolder), which must hold its marker, in for
// `lineFolder` (which may be missing). Steps, each reported through swapStep:
//   "set-aside"      the live folder renamed to lineSetAsideFolder (made empty when missing);
//                    on failure (Windows: a running program holds a file) nothing is changed
//   "carry"          after each file or folder of the old install that the staged one lacks
//                    was moved into the staged one (settings, saves); "carried" after all
//   "renamed"        the staged folder renamed to `lineFolder`; then `swapped` runs
//   "marker-removed" the marker removed from `lineFolder`
//   "old-removed"    the set-aside folder removed
// When a carry or the rename of the staged folder fails, what was moved goes back and the
// old folder is renamed back at once ("refused" before, "undone" after): the live name
// always holds a whole install. An undo that fails itself (a line on standard error) leaves
// the set-aside and the staged folder for recover(), which completes the swap.
// Moved files keep their inodes and are never shared between the two folders. Every
// failure prints a line on standard error.
SwapResult swapInLine(const boost::filesystem::path& lineFolder,
                      const boost::filesystem::path& tempDir, const SwappedCallback& swapped);

// Moves every entry of `from` missing in `to` into `to`, descending into folders present in
// both (never through links). `to`'s marker name is never taken from `from`.
[[nodiscard]] bool carryOver(const boost::filesystem::path& from,
                             const boost::filesystem::path& to);

} // namespace install
