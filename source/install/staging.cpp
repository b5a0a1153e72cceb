#include "install/staging.h"

#include "layout/install_layout.h"
#include "platform/file_open.h"
#include "platform/file_replace.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>

namespace fs = boost::filesystem;

namespace install {

fs::path lineStageFolder(const fs::path& tempDir, const fs::path& lineFolder) {
    return tempDir / stagingFolderName(lineFolder.filename().string());
}

fs::path lineSetAsideFolder(const fs::path& tempDir, const fs::path& lineFolder) {
    return tempDir / setAsideFolderName(lineFolder.filename().string());
}

fs::path launcherStageFolder(const fs::path& tempDir) {
    return tempDir / stagingFolderName(kLauncherStaged);
}

fs::path keptLauncherFolder(const fs::path& tempDir) {
    return tempDir / setAsideFolderName(kLauncherStaged);
}

bool present(const fs::path& path) {
    boost::system::error_code ec;
    // An error other than a missing path counts as present, so a folder that cannot be examined is
    // not taken for absent.
    return fs::symlink_status(path, ec).type() != fs::file_not_found;
}

bool writeCompleteMarker(const fs::path& stage, const std::string& text) {
    const fs::path marker = stage / s_completeMarker;
    FileHandle file = openFile(marker, "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    if (file && std::fclose(file.release()) != 0)
        written = false;
    if (!written) {
        reportFailedOn("writeCompleteMarker", "write", marker.string());
        return false;
    }
    SystemOutcome synced = syncFile(marker);
    if (synced)
        synced = syncFolder(stage);
    if (!synced) {
        report(ReportLevel::Error, "writeCompleteMarker",
               "sync <" + marker.string() + "> failed: " + synced.reason() + ".");
        return false;
    }
    return true;
}

std::string lineMarkerText(const LineMarker& marker) {
    std::string text = marker.version;
    for (const std::string& path : marker.deleteFiles) {
        if (path.find_first_of("\r\n") == std::string::npos)
            text += "\n" + path;
    }
    return text;
}

LineMarker readLineMarker(const std::string& text) {
    LineMarker marker;
    std::size_t begin = 0;
    bool first = true;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        std::string line = text.substr(begin, end - begin);
        if (first)
            marker.version = std::move(line);
        else
            marker.deleteFiles.push_back(std::move(line)); // an empty one is refused later

        first = false;
        begin = end + 1;
    }
    return marker;
}

bool readCompleteMarker(const fs::path& folder, std::string& text) {
    const fs::path marker = folder / s_completeMarker;
    boost::system::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(marker, ec)))
        return false;
    FileHandle file = openFile(marker, "rb");
    if (!file)
        return false;
    text.clear();
    char block[256];
    // A marker of 600 bytes comes as 256, 256 and 88; the 0 after that means the end or an error,
    // which ferror tells apart.
    while (const std::size_t count = std::fread(block, 1, sizeof block, file.get()))
        text.append(block, count);
    return !std::ferror(file.get());
}

} // namespace install
