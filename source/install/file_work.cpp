/*
 * Deletes and copies files for callers that carry on after a failure, turning errors into report
 * lines. removeListedPaths() resolves each entry below the base, compares it with the kept paths
 * and passes what remains to removeOrReport(). Deletion and copying both use makeWritable() to get
 * past read-only files.
 */
#include "install/file_work.h"

#include "install/stage_unpack.h"
#include "install/staging.h"
#include "layout/path_inside.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace fs = boost::filesystem;

namespace {

// Whether `path` is `folder` or lies below it, by their names.
bool atOrBelow(const fs::path& path, const fs::path& folder) {
    // Works on the names without touching the disk. Against "/a", "/a/b" gives "b" and counts,
    // "/c" gives "../c" and does not; an empty result means the two have no common root.
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

void removeListedPaths(const fs::path& base, const std::vector<std::string>& listed,
                       const char* routine) {
    removeListedPaths(base, listed, routine, {});
}

void removeListedPaths(const fs::path& base, const std::vector<std::string>& listed,
                       const char* routine, const std::vector<fs::path>& kept) {
    for (const std::string& entry : listed) {
        const std::optional<fs::path> target = resolveInside(base, entry);
        if (!target) {
            report(ReportLevel::Error, routine,
                   "delete_file <" + entry + "> is not inside <" + base.string() + ">, skipped.");
            continue;
        }
        // Checked both ways: deleting a folder above a kept path would take that path along, and
        // deleting below one would empty it.
        const auto needed = std::find_if(kept.begin(), kept.end(), [&](const fs::path& path) {
            return atOrBelow(path, *target) || atOrBelow(*target, path);
        });
        if (needed != kept.end()) {
            report(ReportLevel::Error, routine,
                   "delete_file <" + entry + "> would remove <" + needed->string() +
                       ">, which the launcher needs, skipped.");
            continue;
        }
        boost::system::error_code error;
        // Looks at the entry itself, so a link whose target is gone is still deleted.
        if (fs::symlink_status(*target, error).type() != fs::file_not_found && !error) {
            reportNote(routine, "deleting <" + target->string() + "> (delete_file)");
            removeOrReport(*target, routine);
        }
    }
}

void removeOrReport(const fs::path& path, const char* routine) {
    boost::system::error_code error;
    fs::remove_all(path, error);
    if (error) {
        install::makeWritable(path); // a read-only file (Windows refuses it)
        error.clear();
        // The second pass removes what the first left behind; its error is the one reported.
        fs::remove_all(path, error);
    }
    if (error) {
        report(ReportLevel::Error, routine,
               "remove <" + path.string() + "> failed (" + error.message() + ").");
    }
}

bool copyOrReport(const fs::path& from, const fs::path& to, const char* routine) {
    boost::system::error_code error;
    // Must come before the copy, since a read-only target can refuse to be overwritten.
    if (install::present(to))
        install::makeWritable(to); // a read-only copy left by an earlier run
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (!error)
        install::makeWritable(to); // a copy of a read-only file is one too
    if (error) {
        report(ReportLevel::Error, routine,
               "copy <" + from.string() + "> failed (" + error.message() + ").");
        return false;
    }
    return true;
}
