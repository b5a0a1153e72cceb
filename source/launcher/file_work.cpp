/*
 * Deletes and copies through Boost.Filesystem's error_code overloads, so a failed operation
 * becomes an error line under the caller's routine name instead of an exception. removeListedPaths
 * filters a delete list and hands what remains to removeOrReport.
 */
#include "launcher/file_work.h"

#include "layout/path_inside.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

void removeListedPaths(const fs::path& base, const std::vector<std::string>& listed,
                       const char* routine) {
    for (const std::string& entry : listed) {
        const std::optional<fs::path> target = resolveInside(base, entry);
        if (!target) {
            report(ReportLevel::Error, routine,
                   "delete_file <" + entry + "> is not inside <" + base.string() + ">, skipped.");
            continue;
        }
        boost::system::error_code error;
        // symlink_status does not follow links, so a dangling link still counts as present and is
        // removed. An entry that is already gone is passed over without a line.
        if (fs::symlink_status(*target, error).type() != fs::file_not_found && !error) {
            removeOrReport(*target, routine);
        }
    }
}

void removeOrReport(const fs::path& path, const char* routine) {
    boost::system::error_code error;
    // A missing path is no error for remove_all, so repeating a removal is harmless.
    fs::remove_all(path, error);
    if (error) {
        report(ReportLevel::Error, routine,
               "remove <" + path.string() + "> failed (" + error.message() + ").");
    }
}

bool copyOrReport(const fs::path& from, const fs::path& to, const char* routine) {
    boost::system::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        report(ReportLevel::Error, routine,
               "copy <" + from.string() + "> failed (" + error.message() + ").");
        return false;
    }
    return true;
}
