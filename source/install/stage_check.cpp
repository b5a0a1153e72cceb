/*
 * Tests paths by their own status, without following links, so that a link is seen as a link and
 * not as what it points to. One check follows a single path down from its root, the other walks a
 * whole staging folder.
 */
#include "install/stage_check.h"
#include "report/report.h"

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace install {

namespace {

void fail(const char* what, const fs::path& path) {
    reportFailedOn("checkStaged", what, path.string());
}

// Walks without following links: a link is reported, never entered.
[[nodiscard]] bool holdsNoLink(const fs::path& stage) {
    boost::system::error_code ec;
    fs::recursive_directory_iterator it(stage, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (fs::is_symlink(it->symlink_status())) {
            fail("link check of", it->path());
            return false;
        }
    }
    // A walk that broke off says nothing about the entries it did not reach, so it counts as a
    // failure.
    if (ec) {
        fail("directory walk of", stage);
        return false;
    }
    return true;
}

} // namespace

bool noLinkBelow(const fs::path& root, const fs::path& target) {
    // Compares the path texts only: root /a and target /a/x/y give x/y, so /a/x and then /a/x/y
    // are tested; target /b gives ../b and is refused.
    const fs::path relative = target.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        return false;
    fs::path current = root;
    for (const fs::path& part : relative) {
        if (part == ".")
            continue;
        current /= part;
        boost::system::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        // Tested before ec, which a missing path may set as well; other errors leave the answer
        // open and are refused below.
        if (status.type() == fs::file_not_found)
            return true; // nothing below a missing component exists either
        if (ec || fs::is_symlink(status))
            return false;
    }
    return true;
}

bool checkStaged(const fs::path& stage, const fs::path& executable) {
    boost::system::error_code ec;
    if (!fs::is_directory(fs::symlink_status(stage, ec))) {
        fail("folder check of", stage);
        return false;
    }
    if (!holdsNoLink(stage))
        return false;
    const fs::path program = stage / executable;
    if (!fs::is_regular_file(fs::symlink_status(program, ec))) {
        fail("executable check of", program);
        return false;
    }
    return true;
}

} // namespace install
