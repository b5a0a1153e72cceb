/*
 * Builds the names of a software line's folder, version file and executable, resolves paths
 * against the working folder or a base folder, and fills argument templates. Its file operations
 * use error codes: a failed delete or copy prints one line on standard error and the caller goes
 * on. Listed paths pass two checks in resolveInside, first by their names and then by the real
 * location of their parent folder, before removeListedPaths deletes them.
 */
#include "launcher/launcher_paths.h"

#include "platform/process.h"

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <cstdio>

namespace fs = boost::filesystem;

namespace {

// The listed path with "." dropped and ".." applied; false when it is empty,
// rooted, or climbs to or above its start.
bool normalizeRelative(const std::string& listed, fs::path& normalized) {
    const fs::path relative(listed);
    if (listed.empty() || relative.has_root_path()) {
        return false;
    }
    // A stack of the parts kept so far: "a/./b/../c" ends as a, c, while "a/../../b" fails at the
    // second ".." because nothing is left to take back.
    std::vector<fs::path> parts;
    for (const fs::path& part : relative) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    // A path such as "a/.." names the base itself, which must not be handed out as something
    // inside it.
    if (parts.empty()) {
        return false;
    }
    normalized.clear();
    for (const fs::path& part : parts) {
        normalized /= part;
    }
    return true;
}

// Whether `inner` is `outer` or lies below it; both canonical.
bool isWithin(const fs::path& outer, const fs::path& inner) {
    // Compared part by part and not as text, so /app/library is not taken to be inside /app/lib.
    // An inner path that ends first is outside; equal paths are within.
    auto innerPart = inner.begin();
    for (const fs::path& part : outer) {
        if (innerPart == inner.end() || *innerPart != part) {
            return false;
        }
        ++innerPart;
    }
    return true;
}

} // namespace

// The casts make boost::format print numbers even if a field has a character-sized type, which it
// would otherwise print as a character.
std::string versionText(const VersionNumber& version) {
    return str(boost::format("%1%.%2%.%3%") % unsigned(version.major) % unsigned(version.minor) %
               unsigned(version.patch));
}

std::string lineFolder(const std::string& key, const VersionNumber& version) {
    return str(boost::format("%1%-%2%.%3%.x/") % key % unsigned(version.major) %
               unsigned(version.minor));
}

std::string versionFile(const std::string& key) {
    return str(boost::format("%1%.version") % key);
}

std::string lineExecutable(const std::string& key, const VersionNumber& version) {
    return lineFolder(key, version) + executableFileName(key);
}

fs::path currentFolder() {
    boost::system::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? fs::path(".") : current;
}

// The path comes back still relative when the working folder cannot be read, so callers cannot
// count on an absolute result.
fs::path absoluteOrSame(const fs::path& path) {
    if (path.is_absolute()) {
        return path;
    }
    boost::system::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? path : current / path;
}

// The platform's answer is preferred because the fallback depends on the working folder at the
// moment of the call.
std::string ownExecutablePath(const std::string& exePath) {
    const std::string running = runningExecutablePath();
    return running.empty() ? absoluteOrSame(exePath).string() : running;
}

// `target` is written only on success; after false it holds what the caller had in it.
bool resolveInside(const fs::path& base, const std::string& listed, fs::path& target) {
    fs::path relative;
    if (!normalizeRelative(listed, relative)) {
        return false;
    }
    const fs::path candidate = base / relative;
    // A linked folder on the way may lead elsewhere: the real parent must stay inside.
    boost::system::error_code error;
    // canonical needs an existing path. For a base that does not exist yet the link check is
    // skipped and the check by names decides alone.
    const fs::path realBase = fs::canonical(base, error);
    if (!error) {
        // Parent folders that do not exist yet are allowed. Only the parent is resolved, so a last
        // part that is itself a link is accepted as the link: with base /app and "data" linked to
        // /var, "data" passes and "data/x" is refused.
        const fs::path realParent = fs::weakly_canonical(candidate.parent_path(), error);
        if (error || !isWithin(realBase, realParent)) {
            return false;
        }
    }
    target = candidate;
    return true;
}

void removeListedPaths(const fs::path& base, const std::vector<std::string>& listed,
                       const char* routine) {
    for (const std::string& entry : listed) {
        fs::path target;
        if (!resolveInside(base, entry, target)) {
            std::fprintf(stderr, "Error[%s]: delete_file <%s> is not inside <%s>, skipped.\n",
                         routine, entry.c_str(), base.string().c_str());
            continue;
        }
        boost::system::error_code error;
        // The link itself is examined, in line with resolveInside, and an entry whose status
        // cannot be read is left alone.
        if (fs::symlink_status(target, error).type() != fs::file_not_found && !error) {
            removeOrReport(target, routine);
        }
    }
}

void removeOrReport(const fs::path& path, const char* routine) {
    boost::system::error_code error;
    fs::remove_all(path, error);
    if (error) {
        std::fprintf(stderr, "Error[%s]: remove <%s> failed (%s).\n", routine,
                     path.string().c_str(), error.message().c_str());
    }
}

bool copyOrReport(const fs::path& from, const fs::path& to, const char* routine) {
    boost::system::error_code error;
    // Without overwrite_existing a copy left by an earlier run would make this fail.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "Error[%s]: copy <%s> failed (%s).\n", routine, from.string().c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

std::vector<std::string> formatArguments(const std::vector<const char*>& templates,
                                         const std::string& first, const std::string& second) {
    std::vector<std::string> arguments;
    for (const char* text : templates) {
        boost::format format(text);
        // Each template is offered both values but may use one or neither, so the complaint about
        // surplus arguments is switched off; the other errors still throw. With "x" and "y",
        // "--a=%1%" gives "--a=x", and a template asking for %3% throws.
        format.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
        arguments.push_back(str(format % first % second));
    }
    return arguments;
}
