/*
 * Derives the paths of a launcher folder from one absolute base fixed at construction, so a later
 * change of the current directory does not move them. The path methods build names without
 * touching the disk. Downloads, staged folders and set-aside folders share ".temp", where prefixes
 * tell the last two apart, and stagedFolderName takes such a prefix off again.
 */
#include "layout/install_layout.h"

#include "platform/file_open.h"
#include "platform/process.h"

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

namespace fs = boost::filesystem;

namespace {

const std::string s_stagingPrefix = "stage-";
const std::string s_setAsidePrefix = "old-";

// Uses the form that does not throw; on failure the folder is kept as given.
fs::path absoluteFolder(const fs::path& folder) {
    boost::system::error_code error;
    const fs::path made = fs::absolute(folder, error);
    return error ? folder : made;
}

// Falls back from the executable's folder to the current one and at last to ".", so the result is
// not empty for want of a current directory.
fs::path runningFolder() {
    const fs::path running = runningExecutablePath();
    if (!running.empty())
        return running.parent_path();
    boost::system::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? fs::path(".") : current;
}

} // namespace

// The patch is left out, so the patches of a line share one folder: key "demo" at 1.2 gives
// "demo-1.2.x". The numbers are 8 bits wide and would be formatted as characters without the
// conversion to unsigned.
std::string lineFolderName(const std::string& key, const VersionNumber& version) {
    return str(boost::format("%1%-%2%.%3%.x") % key % unsigned(version.major) %
               unsigned(version.minor));
}

// m_imguiIni is built from m_folder, so m_folder has to be declared before it in the class.
InstallLayout::InstallLayout(const fs::path& launcherFolder)
    : m_folder(absoluteFolder(launcherFolder)), m_imguiIni(pathUtf8(m_folder / "imgui.ini")) {}

// Worked out on the first call and kept for the life of the process.
const InstallLayout& InstallLayout::ofRunningExecutable() {
    static const InstallLayout s_layout(runningFolder());
    return s_layout;
}

// The helper copy in "unziper" receives the program and its libraries but no resources, so its
// window has to take them from the folder above. Running in /a/unziper, this gives the layout of
// /a; anywhere else it gives the running folder's own.
const InstallLayout& InstallLayout::ofWindowResources() {
    static const InstallLayout s_layout = [] {
        const InstallLayout& running = ofRunningExecutable();
        const fs::path folder = running.launcherFolder();
        const InstallLayout above(folder.parent_path());
        return folder.filename() == "unziper" && above.unziper() == folder ? above : running;
    }();
    return s_layout;
}

// Lies within the launcher's folder, in the same tree as the line folders that staged ones
// replace.
fs::path InstallLayout::downloads() const {
    return m_folder / ".temp";
}

fs::path InstallLayout::unziper() const {
    return m_folder / "unziper";
}

fs::path InstallLayout::versionFile(const std::string& key) const {
    return m_folder / (key + ".version");
}

fs::path InstallLayout::lineFolder(const std::string& key, const VersionNumber& version) const {
    return m_folder / lineFolderName(key, version);
}

fs::path InstallLayout::lineExecutable(const std::string& key, const VersionNumber& version) const {
    return lineFolder(key, version) / executableFileName(key);
}

fs::path InstallLayout::trustFile() const {
    return m_folder / "curl-ca-bundle.crt";
}

fs::path InstallLayout::font() const {
    return m_folder / "resources" / "fonts" / "msyh.ttf";
}

fs::path InstallLayout::iconImage() const {
    return m_folder / "resources" / "textures" / "logo.png";
}

fs::path InstallLayout::smallIconImage() const {
    return m_folder / "resources" / "textures" / "logo-small.png";
}

fs::path InstallLayout::popupBackgroundImage() const {
    return m_folder / "resources" / "textures" / "popup_bg.png";
}

fs::path InstallLayout::lockFile() const {
    return m_folder / "launcher.lock";
}

fs::path InstallLayout::logFile() const {
    return m_folder / "launcher.log";
}

fs::path InstallLayout::manifestSerial() const {
    return m_folder / "manifest.serial";
}

fs::path InstallLayout::installId() const {
    return m_folder / "install.id";
}

// For "demo" at 1.2 this is ".temp/stage-demo-1.2.x", and the set-aside counterpart is
// ".temp/old-demo-1.2.x".
fs::path InstallLayout::stagingFolder(const std::string& key, const VersionNumber& version) const {
    return downloads() / stagingFolderName(lineFolderName(key, version));
}

fs::path InstallLayout::launcherStagingFolder() const {
    return downloads() / stagingFolderName(kLauncherStaged);
}

fs::path InstallLayout::setAsideFolder(const std::string& key, const VersionNumber& version) const {
    return downloads() / setAsideFolderName(lineFolderName(key, version));
}

fs::path InstallLayout::keptLauncherFolder() const {
    return downloads() / setAsideFolderName(kLauncherStaged);
}

std::string stagingFolderName(const std::string& name) {
    return s_stagingPrefix + name;
}

std::string setAsideFolderName(const std::string& name) {
    return s_setAsidePrefix + name;
}

// Turns "stage-demo-1.2.x" or "old-demo-1.2.x" into "demo-1.2.x", without telling which prefix it
// had. A bare "stage-" has no name after it and gives nothing, like an entry with neither prefix.
std::optional<std::string> stagedFolderName(const std::string& entry) {
    for (const std::string& prefix : {s_stagingPrefix, s_setAsidePrefix}) {
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)
            return entry.substr(prefix.size());
    }
    return std::nullopt;
}
