// Where the launcher keeps everything on disk, all below one folder: the folder
// of the running executable. Pure path arithmetic after construction; any
// thread; nothing here touches the disk or throws.
#pragma once

#include "version/version_number.h"

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

class InstallLayout {
public:
    // Everything below `launcherFolder` (made absolute against the current directory).
    explicit InstallLayout(const boost::filesystem::path& launcherFolder);

    // The process's layout, built once on first use from the running executable's
    // folder; the current directory only when the platform cannot name the executable.
    static const InstallLayout& ofRunningExecutable();

    // Where the window finds its font and images: the running executable's layout, or
    // the launcher folder above it for the hand-over copy in that folder's "unziper".
    static const InstallLayout& ofWindowResources();

    const boost::filesystem::path& launcherFolder() const { return m_folder; }

    // ".temp": every download lands here, named after its URL.
    boost::filesystem::path downloads() const;
    // "unziper": the folder of the self-update's copy.
    boost::filesystem::path unziper() const;
    // "<key>.version": the local version file of a software.
    boost::filesystem::path versionFile(const std::string& key) const;
    // "<key>-<major>.<minor>.x": the folder of a version line.
    boost::filesystem::path lineFolder(const std::string& key, const VersionNumber& version) const;
    // The line's executable: the key as an executable name in the line folder.
    boost::filesystem::path lineExecutable(const std::string& key,
                                           const VersionNumber& version) const;
    // "curl-ca-bundle.crt": trusted CAs that replace the system store when present.
    boost::filesystem::path trustFile() const;
    // "resources/fonts/msyh.ttf".
    boost::filesystem::path font() const;
    // "resources/textures/logo.png", "logo-small.png", "popup_bg.png".
    boost::filesystem::path iconImage() const;
    boost::filesystem::path smallIconImage() const;
    boost::filesystem::path popupBackgroundImage() const;
    // "imgui.ini", as UTF-8 text that stays valid as long as this layout.
    const char* imguiIni() const { return m_imguiIni.c_str(); }

    // Reserved for what comes: the instance lock, the log, the last manifest's serial.
    boost::filesystem::path lockFile() const;
    boost::filesystem::path logFile() const;
    boost::filesystem::path manifestSerial() const;
    // "install.id": the folder's random id for staged rollouts; it never leaves the folder.
    boost::filesystem::path installId() const;
    // ".temp/stage-<key>-<major>.<minor>.x": a line unpacked before it replaces the old one.
    boost::filesystem::path stagingFolder(const std::string& key,
                                          const VersionNumber& version) const;
    // ".temp/stage-launcher": a launcher unpacked before the hand-over.
    boost::filesystem::path launcherStagingFolder() const;
    // ".temp/old-<key>-<major>.<minor>.x": the replaced line, set aside until the new one stands.
    boost::filesystem::path setAsideFolder(const std::string& key,
                                           const VersionNumber& version) const;
    // ".temp/old-launcher": the previous launcher, kept until the new one has started.
    boost::filesystem::path keptLauncherFolder() const;

private:
    boost::filesystem::path m_folder;
    std::string m_imguiIni;
};

// "<key>-<major>.<minor>.x", the line folder's name.
std::string lineFolderName(const std::string& key, const VersionNumber& version);

// The names of the downloads folder's staged installs, for a folder named `name` (a line
// folder's name, or kLauncherStaged for the launcher): "stage-<name>" while it is
// unpacked, "old-<name>" for what it replaces while the swap runs.
inline constexpr const char* kLauncherStaged = "launcher";
std::string stagingFolderName(const std::string& name);
std::string setAsideFolderName(const std::string& name);
// The folder name that an entry of the downloads folder stages or sets aside; nothing
// for any other entry.
[[nodiscard]] std::optional<std::string> stagedFolderName(const std::string& entry);
