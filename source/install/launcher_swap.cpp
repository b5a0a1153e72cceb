#include "install/launcher_swap.h"

#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/swap_steps.h"
#include "platform/file_replace.h"
#include "platform/process.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <vector>

namespace fs = boost::filesystem;

namespace install {

namespace {

void report(const char* what, const fs::path& path) {
    std::fprintf(stderr, "Error[swapInLauncher]: %s <%s> failed.\n", what, path.string().c_str());
}

bool isFile(const fs::path& path) {
    boost::system::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// A whole copy or none: written under a temporary name, flushed, then renamed.
[[nodiscard]] bool keepAside(const fs::path& program, const fs::path& kept) {
    if (isFile(kept) || !isFile(program))
        return true; // kept before an interruption, or nothing to keep (first install)
    boost::system::error_code ec;
    fs::create_directories(kept.parent_path(), ec);
    const fs::path part = kept.string() + ".part";
    if (!ec)
        fs::copy_file(program, part, fs::copy_options::overwrite_existing, ec);
    std::string reason;
    if (ec || !syncFile(part.string(), reason) ||
        !replaceFile(part.string(), kept.string(), reason)) {
        report("keep aside of", program);
        return false;
    }
    return true;
}

[[nodiscard]] bool moveOver(const fs::path& from, const fs::path& to) {
    boost::system::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    std::string reason;
    if (ec || !replaceFile(from.string(), to.string(), reason)) {
        std::fprintf(stderr, "Error[swapInLauncher]: move <%s> over <%s> failed: %s.\n",
                     from.string().c_str(), to.string().c_str(), reason.c_str());
        return false;
    }
    swapStep("replaced");
    return true;
}

// The staged files below `stage` (links are refused by the check before), marker left out.
[[nodiscard]] bool stagedFiles(const fs::path& stage, std::vector<fs::path>& files) {
    boost::system::error_code ec;
    fs::recursive_directory_iterator it(stage, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (fs::is_regular_file(it->symlink_status()) && it->path() != stage / s_completeMarker)
            files.push_back(it->path().lexically_relative(stage));
    }
    if (ec)
        report("directory walk of", stage);
    return !ec;
}

} // namespace

bool swapInLauncher(const fs::path& launcherDir, const fs::path& tempDir,
                    const fs::path& executable) {
    const fs::path stage = launcherStageFolder(tempDir);
    std::string markerText;
    if (!readCompleteMarker(stage, markerText)) {
        report("marker check of", stage);
        return false;
    }
    if (isFile(stage / executable)) {
        if (!keepAside(launcherDir / executable, keptLauncherFolder(tempDir) / executable))
            return false;
        swapStep("kept-aside");
        if (!moveOver(stage / executable, launcherDir / executable))
            return false;
    }
    std::vector<fs::path> files;
    if (!stagedFiles(stage, files))
        return false;
    for (const fs::path& file : files) {
        if (!moveOver(stage / file, launcherDir / file))
            return false;
    }
    std::string reason;
    if (!syncFolder(launcherDir.string(), reason))
        report("sync of", launcherDir);
    if (!removeTree(stage, "swapInLauncher"))
        return false;
    swapStep("stage-removed");
    return true;
}

bool removeKeptLauncher(const fs::path& tempDir) {
    const fs::path kept = keptLauncherFolder(tempDir);
    const std::string running = runningExecutablePath().string();
    boost::system::error_code ec;
    if (!running.empty()) {
        const fs::path relative =
            fs::path(running).lexically_relative(fs::weakly_canonical(kept, ec));
        if (!relative.empty() && *relative.begin() != "..") {
            std::fprintf(stderr, "Error[removeKeptLauncher]: <%s> runs from <%s>: not removed.\n",
                         running.c_str(), kept.string().c_str());
            return false;
        }
    }
    return removeTree(kept, "removeKeptLauncher");
}

} // namespace install
