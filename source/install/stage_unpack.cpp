#include "install/stage_unpack.h"
#include "report/report.h"

#include "install/stage_check.h"
#include "install/staging.h"
#include "install/test_hooks.h"
#include "zip/zip_extract.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace install {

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

InstallOutcome freshStage(const fs::path& stage, const char* routine) {
    if (!removeTree(stage, routine))
        return InstallOutcome::failure(InstallFault::Folder, "an earlier staging folder <" +
                                                                 stage.string() +
                                                                 "> could not be removed");
    boost::system::error_code ec;
    fs::create_directories(stage, ec);
    if (ec) {
        reportFailedOn(routine, "create_directories", stage.string());
        return InstallOutcome::failure(InstallFault::Folder, "staging folder <" + stage.string() +
                                                                 "> not made (" + ec.message() +
                                                                 ")");
    }
    return {};
}

InstallOutcome sealStage(const fs::path& stage, const fs::path& executable,
                         const std::string& markerText, const char* holder) {
    if (!checkStaged(stage, executable))
        return InstallOutcome::failure(InstallFault::Content, std::string(holder) + " holds no " +
                                                                  executable.string() +
                                                                  " as a plain file, or a link");
    if (!writeCompleteMarker(stage, markerText))
        return InstallOutcome::failure(InstallFault::Marker,
                                       "the staging marker could not be written");
    swapStep("staged");
    return {};
}

InstallOutcome unpackIntoStage(const fs::path& zipPath, const fs::path& stage,
                               const fs::path& executable, const std::string& markerText,
                               ProgressCallback progress) {
    if (InstallOutcome made = freshStage(stage, "unpackIntoStage"); !made)
        return made;
    // A fresh folder holds no link, and extraction makes none (a link entry becomes a plain
    // file); checkStaged still walks the result, since another process could have made one.
    const TransferResult extracted = ExtractZip(zipPath, stage, std::move(progress));
    InstallOutcome staged = extracted
                                ? sealStage(stage, executable, markerText, "the archive")
                                : InstallOutcome::failure(InstallFault::Archive, extracted.cause());
    if (!staged)
        (void)removeTree(stage, "unpackIntoStage");
    return staged;
}

} // namespace install
