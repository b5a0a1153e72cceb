#include "install/patch_stage.h"

#include "install/stage_check.h"
#include "install/stage_unpack.h"
#include "install/staging.h"
#include "install/test_hooks.h"
#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "platform/file_open.h"

#include <boost/filesystem/operations.hpp>

#include <map>
#include <optional>

namespace fs = boost::filesystem;

namespace install {

namespace {

const char* const s_routine = "stageKept";

std::string why(const std::string& what, const fs::path& path,
                const boost::system::error_code& ec) {
    return what + " <" + path.string() + "> (" + ec.message() + ")";
}

bool setMode(const fs::path& path, unsigned mode, std::string& cause) {
    boost::system::error_code ec;
    fs::permissions(path, static_cast<fs::perms>(mode & 0777u), ec);
    if (ec)
        cause = why("permissions of", path, ec);
    return !ec;
}

// A copy of `from` at `to` with `mode`.
bool copyWithMode(const fs::path& from, const fs::path& to, unsigned mode, std::string& cause) {
    boost::system::error_code ec;
    fs::copy_file(from, to, ec);
    if (ec) {
        cause = why("copy of", from, ec);
        return false;
    }
    return setMode(to, mode, cause);
}

std::optional<std::string> fileSha256(const fs::path& path) {
    FileHandle file = openFile(path, "rb");
    if (!file)
        return std::nullopt;
    integrity::Sha256 hash;
    std::vector<char> buffer(256 * 1024);
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
        hash.update(buffer.data(), count);
    if (std::ferror(file.get()))
        return std::nullopt;
    return integrity::toHex(hash.finish());
}

} // namespace

bool stageKept(const fs::path& lineFolder, const fs::path& stage, const FileList& list,
               const PatchPlan& plan, std::string& cause) {
    if (!removeTree(stage, s_routine)) {
        cause = "an earlier staging folder <" + stage.string() + "> could not be removed";
        return false;
    }
    boost::system::error_code ec;
    fs::create_directories(stage, ec);
    if (ec) {
        cause = why("create_directories", stage, ec);
        return false;
    }
    // Folders first, with the parents of every kept file (a list need not name them).
    for (const std::vector<std::size_t>* part : {&plan.folders, &plan.linked, &plan.copied}) {
        for (const std::size_t index : *part) {
            const FileListEntry& entry = list.entries[index];
            const fs::path target = stage / entry.name;
            const fs::path folder = entry.folder() ? target : target.parent_path();
            fs::create_directories(folder, ec);
            if (ec) {
                cause = why("create_directories", folder, ec);
                return false;
            }
        }
    }
    for (const std::size_t index : plan.linked) {
        const FileListEntry& entry = list.entries[index];
        fs::create_hard_link(lineFolder / entry.name, stage / entry.name, ec);
        if (ec && !copyWithMode(lineFolder / entry.name, stage / entry.name, entry.mode, cause))
            return false;
    }
    for (const std::size_t index : plan.copied) {
        const FileListEntry& entry = list.entries[index];
        if (!copyWithMode(lineFolder / entry.name, stage / entry.name, entry.mode, cause))
            return false;
    }
    return true;
}

bool checkFetched(const fs::path& stage, const FileList& list, const PatchPlan& plan,
                  const std::vector<ZipStreamEntry>& unpacked, std::string& cause) {
    std::map<std::string, const ZipStreamEntry*> byName;
    for (const ZipStreamEntry& entry : unpacked) {
        if (!byName.emplace(entry.name, &entry).second) {
            cause = "entry <" + entry.name + "> unpacked twice";
            return false;
        }
    }
    if (byName.size() != plan.fetched.size()) {
        cause = std::to_string(byName.size()) + " entries unpacked for " +
                std::to_string(plan.fetched.size()) + " fetched";
        return false;
    }
    for (const std::size_t index : plan.fetched) {
        const FileListEntry& entry = list.entries[index];
        const auto found = byName.find(entry.name);
        if (found == byName.end()) {
            cause = "entry <" + entry.name + "> was not among the fetched records";
            return false;
        }
        if (entry.folder())
            continue;
        const fs::path path = stage / entry.name;
        boost::system::error_code ec;
        if (fs::file_size(path, ec) != entry.size || ec) {
            cause = "entry <" + entry.name + "> differs from the list's size";
            return false;
        }
        if (fileSha256(path) != entry.sha256) {
            cause = "entry <" + entry.name + "> differs from the list's SHA-256";
            return false;
        }
        if (!setMode(path, entry.mode, cause))
            return false;
    }
    for (const FileListEntry& entry : list.entries) {
        if (entry.folder() && !setMode(stage / entry.name, entry.mode, cause))
            return false;
    }
    return true;
}

bool sealStage(const fs::path& stage, const fs::path& executable, const std::string& markerText,
               std::string& cause) {
    if (!checkStaged(stage, executable)) {
        cause = "the release holds no " + executable.string() + " as a plain file, or a link";
        return false;
    }
    if (!writeCompleteMarker(stage, markerText)) {
        cause = "the staging marker could not be written";
        return false;
    }
    swapStep("staged");
    return true;
}

} // namespace install
