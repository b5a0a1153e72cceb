#include "install/patch_stage.h"

#include "install/stage_unpack.h"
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

InstallOutcome failed(InstallFault fault, const std::string& what, const fs::path& path,
                      const boost::system::error_code& ec) {
    return InstallOutcome::failure(fault, what + " <" + path.string() + "> (" + ec.message() + ")");
}

InstallOutcome contentFailure(const std::string& cause) {
    return InstallOutcome::failure(InstallFault::Content, cause);
}

InstallOutcome setMode(const fs::path& path, unsigned mode) {
    boost::system::error_code ec;
    fs::permissions(path, static_cast<fs::perms>(mode & 0777u), ec);
    if (ec)
        return failed(InstallFault::Folder, "permissions of", path, ec);
    return {};
}

// A copy of `from` at `to` with `mode`.
InstallOutcome copyWithMode(const fs::path& from, const fs::path& to, unsigned mode) {
    boost::system::error_code ec;
    fs::copy_file(from, to, ec);
    if (ec)
        return failed(InstallFault::Folder, "copy of", from, ec);
    return setMode(to, mode);
}

// An unreadable file gives no value, which compares unequal to any listed hash, so checkFetched
// refuses it as different.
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

InstallOutcome stageKept(const fs::path& lineFolder, const fs::path& stage, const FileList& list,
                         const PatchPlan& plan) {
    if (!removeTree(stage, s_routine))
        return InstallOutcome::failure(InstallFault::Folder, "an earlier staging folder <" +
                                                                 stage.string() +
                                                                 "> could not be removed");
    boost::system::error_code ec;
    fs::create_directories(stage, ec);
    if (ec)
        return failed(InstallFault::Folder, "create_directories", stage, ec);
    // Folders first, with the parents of every kept file (a list need not name them).
    for (const std::vector<std::size_t>* part : {&plan.folders, &plan.linked, &plan.copied}) {
        for (const std::size_t index : *part) {
            const FileListEntry& entry = list.entries[index];
            const fs::path target = stage / entry.name;
            const fs::path folder = entry.folder() ? target : target.parent_path();
            fs::create_directories(folder, ec);
            if (ec)
                return failed(InstallFault::Folder, "create_directories", folder, ec);
        }
    }
    for (const std::size_t index : plan.linked) {
        const FileListEntry& entry = list.entries[index];
        fs::create_hard_link(lineFolder / entry.name, stage / entry.name, ec);
        if (!ec)
            continue;
        if (InstallOutcome copied =
                copyWithMode(lineFolder / entry.name, stage / entry.name, entry.mode);
            !copied)
            return copied;
    }
    for (const std::size_t index : plan.copied) {
        const FileListEntry& entry = list.entries[index];
        if (InstallOutcome copied =
                copyWithMode(lineFolder / entry.name, stage / entry.name, entry.mode);
            !copied)
            return copied;
    }
    return {};
}

InstallOutcome checkFetched(const fs::path& stage, const FileList& list, const PatchPlan& plan,
                            const std::vector<ZipStreamEntry>& unpacked) {
    std::map<std::string, const ZipStreamEntry*> byName;
    for (const ZipStreamEntry& entry : unpacked) {
        if (!byName.emplace(entry.name, &entry).second)
            return contentFailure("entry <" + entry.name + "> unpacked twice");
    }
    if (byName.size() != plan.fetched.size())
        return contentFailure(std::to_string(byName.size()) + " entries unpacked for " +
                              std::to_string(plan.fetched.size()) + " fetched");
    for (const std::size_t index : plan.fetched) {
        const FileListEntry& entry = list.entries[index];
        const auto found = byName.find(entry.name);
        if (found == byName.end())
            return contentFailure("entry <" + entry.name + "> was not among the fetched records");
        if (entry.folder())
            continue;
        const fs::path path = stage / entry.name;
        boost::system::error_code ec;
        if (fs::file_size(path, ec) != entry.size || ec)
            return contentFailure("entry <" + entry.name + "> differs from the list's size");
        if (fileSha256(path) != entry.sha256)
            return contentFailure("entry <" + entry.name + "> differs from the list's SHA-256");
        if (InstallOutcome set = setMode(path, entry.mode); !set)
            return set;
    }
    for (const FileListEntry& entry : list.entries) {
        if (!entry.folder())
            continue;
        if (InstallOutcome set = setMode(stage / entry.name, entry.mode); !set)
            return set;
    }
    return {};
}

} // namespace install
