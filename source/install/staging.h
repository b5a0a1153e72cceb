// Where a staged install lives beside the folders it replaces, and its journal marker.
// Pure path functions and small file operations; callable from any thread. Failures print
// one "Error[routine]: ... failed." line and are returned, never thrown.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace install {

// The journal marker: written into a staging folder once it is unpacked and checked; until
// it is there, nothing of the live install has been touched.
inline const char* const s_completeMarker = ".complete";

// The staged installs of a downloads folder `tempDir`, named as InstallLayout names them
// (layout/install_layout.h), for the install steps that are given that folder alone.
// tempDir/"stage-" + line folder name, e.g. ".temp/stage-vantorium-0.2.x".
boost::filesystem::path lineStageFolder(const boost::filesystem::path& tempDir,
                                        const boost::filesystem::path& lineFolder);
// tempDir/"old-" + line folder name: the live folder set aside during a swap.
boost::filesystem::path lineSetAsideFolder(const boost::filesystem::path& tempDir,
                                           const boost::filesystem::path& lineFolder);
// tempDir/"stage-launcher": the unpacked launcher zip.
boost::filesystem::path launcherStageFolder(const boost::filesystem::path& tempDir);
// tempDir/"old-launcher": a copy of the previous launcher executable, kept until the new
// launcher has started.
boost::filesystem::path keptLauncherFolder(const boost::filesystem::path& tempDir);

// Whether anything (a link included, not followed) is at `path`.
bool present(const boost::filesystem::path& path);

// Writes `text` as the marker of `stage` and flushes it and the folder to the disk.
[[nodiscard]] bool writeCompleteMarker(const boost::filesystem::path& stage,
                                       const std::string& text);
// What a line's marker records: the version staged and the release's delete list, which
// whoever completes the swap applies (this start or a later one).
struct LineMarker {
    std::string version;
    std::vector<std::string> deleteFiles;
};
// The version on the first line, then each path on a line of its own; a path holding a
// line break cannot be recorded and is left out.
std::string lineMarkerText(const LineMarker& marker);
// The inverse; a marker of the version alone (older launchers) has an empty list.
LineMarker readLineMarker(const std::string& text);

// Whether `folder` holds a marker (a regular file, not a link); its text in `text`.
bool readCompleteMarker(const boost::filesystem::path& folder, std::string& text);

} // namespace install
