#include "install/stage_unpack.h"
#include "report/report.h"

#include "install/stage_check.h"
#include "install/staging.h"
#include "install/test_hooks.h"
#include "zip/zip_extract.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace install {

namespace {} // namespace

// No system deletes the entries of a read-only folder, and Windows no read-only file.
void makeWritable(const fs::path& path) {
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || fs::is_symlink(status))
        return;
    if (!fs::is_directory(status)) {
        fs::permissions(path, fs::perms::add_perms | fs::perms::owner_write, ec);
        return;
    }
    fs::permissions(path, fs::perms::add_perms | fs::perms::owner_all, ec);
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        boost::system::error_code entry;
        if (!fs::is_symlink(it->symlink_status(entry)) && !entry)
            fs::permissions(it->path(), fs::perms::add_perms | fs::perms::owner_write, entry);
    }
}

bool removeTree(const fs::path& folder, const char* routine) {
    boost::system::error_code ec;
    fs::remove_all(folder, ec); // removes links themselves, never what they point to
    if (ec) {
        makeWritable(folder);
        ec.clear();
        fs::remove_all(folder, ec);
    }
    if (ec)
        reportFailedOn(routine, "remove_all", folder.string());
    return !ec;
}

bool unpackIntoStage(const fs::path& zipPath, const fs::path& stage, const fs::path& executable,
                     const std::string& markerText, ProgressCallback progress) {
    std::string cause;
    return unpackIntoStage(zipPath, stage, executable, markerText, std::move(progress), cause);
}

bool unpackIntoStage(const fs::path& zipPath, const fs::path& stage, const fs::path& executable,
                     const std::string& markerText, ProgressCallback progress, std::string& cause) {
    if (!removeTree(stage, "unpackIntoStage")) {
        cause = "an earlier staging folder <" + stage.string() + "> could not be removed";
        return false;
    }
    boost::system::error_code ec;
    fs::create_directories(stage, ec);
    if (ec) {
        reportFailedOn("unpackIntoStage", "create_directories", stage.string());
        cause = "staging folder <" + stage.string() + "> not made (" + ec.message() + ")";
        return false;
    }
    // A fresh folder holds no link, and extraction makes none (a link entry becomes a plain
    // file); checkStaged still walks the result, since another process could have made one.
    const TransferResult extracted = ExtractZip(zipPath, stage, std::move(progress));
    bool staged = static_cast<bool>(extracted);
    if (!staged)
        cause = extracted.cause();
    else if (!(staged = checkStaged(stage, executable)))
        cause = "the archive holds no " + executable.string() + " as a plain file, or a link";
    else if (!(staged = writeCompleteMarker(stage, markerText)))
        cause = "the staging marker could not be written";
    if (!staged) {
        (void)removeTree(stage, "unpackIntoStage");
        return false;
    }
    swapStep("staged");
    return true;
}

} // namespace install
