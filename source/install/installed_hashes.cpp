/*
 * Finds the files of an installed line that a patch can reuse and hashes them. hashInstalled first
 * lets candidate filter the entries by file type, links and size, which costs no reading of
 * content and gives the total for the progress. Then hashFile reads what is left through one
 * shared buffer. A file that drops out in either pass is absent from the result, and planPatch
 * fetches it.
 */
#include "install/installed_hashes.h"

#include "install/stage_check.h"
#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "platform/file_open.h"

#include <boost/filesystem/operations.hpp>

#include <optional>
#include <vector>

namespace fs = boost::filesystem;

namespace install {

namespace {

constexpr std::size_t s_block = 256 * 1024;

struct Candidate {
    // Points into the caller's list, which must stay unchanged while candidates are in use.
    const FileListEntry* entry;
    fs::path path;
    unsigned mode;
};

// The installed file of `entry` when it may be kept: a regular file of the listed size
// that no link leads to.
std::optional<Candidate> candidate(const fs::path& lineFolder, const FileListEntry& entry) {
    const fs::path path = lineFolder / entry.name;
    boost::system::error_code ec;
    // Looks at the path itself, so a link to a regular file is not taken for one.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status) || !noLinkBelow(lineFolder, path))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size != entry.size)
        return std::nullopt;
    // Only the bits that a list's mode can hold are kept, so that planPatch can compare the two.
    return Candidate{&entry, path, static_cast<unsigned>(status.permissions()) & 0777u};
}

// The file's SHA-256 as hex, or nothing when it cannot be read whole.
std::optional<std::string> hashFile(const fs::path& path, std::vector<char>& buffer,
                                    const std::function<void(std::size_t)>& advanced) {
    FileHandle file = openFile(path, "rb");
    if (!file)
        return std::nullopt;
    integrity::Sha256 hash;
    for (;;) {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
        hash.update(buffer.data(), count);
        advanced(count);
        // A short read is the end of the file or an error, which ferror tells apart. A file of
        // exactly one block takes a second read of 0 bytes.
        if (count < buffer.size())
            break;
    }
    if (std::ferror(file.get()))
        return std::nullopt;
    return integrity::toHex(hash.finish());
}

} // namespace

std::map<std::string, InstalledFile> hashInstalled(const fs::path& lineFolder, const FileList& list,
                                                   const ProgressCallback& progress) {
    std::vector<Candidate> candidates;
    std::uint64_t total = 0;
    for (const FileListEntry& entry : list.entries) {
        if (entry.folder())
            continue;
        if (std::optional<Candidate> found = candidate(lineFolder, entry)) {
            total += entry.size;
            candidates.push_back(std::move(*found));
        }
    }
    std::map<std::string, InstalledFile> installed;
    std::vector<char> buffer(s_block);
    std::uint64_t hashed = 0;
    const auto advanced = [&](std::size_t count) {
        hashed += count;
        // The cap covers a file that grew since its size was taken.
        if (progress && count > 0)
            progress(std::min(hashed, total), total);
    };
    for (const Candidate& found : candidates) {
        const std::uint64_t start = hashed;
        if (std::optional<std::string> digest = hashFile(found.path, buffer, advanced))
            installed[found.entry->name] = InstalledFile{*digest, found.mode};
        hashed = start + found.entry->size; // a file that changed meanwhile counts as listed
    }
    // Reports the end even when there was no candidate, then as 0 of 0.
    if (progress)
        progress(total, total);
    return installed;
}

} // namespace install
