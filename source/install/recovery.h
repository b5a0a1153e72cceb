// Repair at start-up of what an interrupted install or self-update left in the temporary
// folder. Synchronously on the calling thread, before anything else uses these folders
// (the instance lock held).
#pragma once

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>

namespace install {

// A line swap that recover() completed: the line folder and its marker's text.
using RecoveredLineCallback =
    std::function<void(const boost::filesystem::path& lineFolder, const std::string& markerText)>;

// For every line folder name N with tempDir/"stage-N" or tempDir/"old-N", the line folder
// being baseDir/N:
//   - a staging folder with its marker: the swap is completed (swapInLine), `recovered`
//     runs for it;
//   - a staging folder without it: set aside for discardInBackground (install/discard.h);
//     the live folder was never touched (a set-aside folder without a live one is renamed
//     back);
//   - a set-aside folder alone: the swap was made; a marker left in the line folder means
//     the swap's callback may not have run, so `recovered` runs, then the marker and the
//     set-aside folder are removed (swapStep "marker-removed", "old-removed").
// The launcher: "stage-launcher" with its marker is moved over baseDir (swapInLauncher with
// `launcherExecutable`), without it set aside to be discarded. Either way each install is then the
// old one or the new one, whole. True when everything found was repaired; lines say what was not.
[[nodiscard]] bool recover(const boost::filesystem::path& baseDir,
                           const boost::filesystem::path& tempDir,
                           const boost::filesystem::path& launcherExecutable,
                           const RecoveredLineCallback& recovered);

} // namespace install
