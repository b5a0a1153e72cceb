#include "install/staging.h"

#include "platform/file_replace.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace fs = boost::filesystem;

namespace install {

fs::path lineStageFolder(const fs::path& tempDir, const fs::path& lineFolder) {
    return tempDir / ("stage-" + lineFolder.filename().string());
}

fs::path lineSetAsideFolder(const fs::path& tempDir, const fs::path& lineFolder) {
    return tempDir / ("old-" + lineFolder.filename().string());
}

fs::path launcherStageFolder(const fs::path& tempDir) {
    return tempDir / "stage-launcher";
}

fs::path keptLauncherFolder(const fs::path& tempDir) {
    return tempDir / "old-launcher";
}

bool present(const fs::path& path) {
    boost::system::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_not_found;
}

bool writeCompleteMarker(const fs::path& stage, const std::string& text) {
    const fs::path marker = stage / s_completeMarker;
    {
        std::ofstream out(marker.string(), std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "Error[writeCompleteMarker]: write <%s> failed.\n",
                         marker.string().c_str());
            return false;
        }
    }
    std::string reason;
    if (!syncFile(marker.string(), reason) || !syncFolder(stage.string(), reason)) {
        std::fprintf(stderr, "Error[writeCompleteMarker]: sync <%s> failed: %s.\n",
                     marker.string().c_str(), reason.c_str());
        return false;
    }
    return true;
}

bool readCompleteMarker(const fs::path& folder, std::string& text) {
    const fs::path marker = folder / s_completeMarker;
    boost::system::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(marker, ec)))
        return false;
    std::ifstream in(marker.string(), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

} // namespace install
