// The one check that a listed or received relative path stays inside a folder
// (delete lists, zip entry names, download file names, software keys). Pure
// except that resolveInside reads the links on the way; any thread; no throw.
// Both "/" and "\\" separate parts, so a name means the same on every platform.
#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <set>
#include <string>

enum class BaseItself {
    Refused, // a path that names the folder itself ("", ".", "a/..") is refused
    Allowed, // ... or gives the folder itself
};

// `listed` with "." dropped and ".." applied, as a relative path; nothing when it
// is rooted (a leading separator, a drive letter), holds a NUL, or climbs above
// its start. An empty result names the start itself (refused unless allowed).
[[nodiscard]] std::optional<boost::filesystem::path>
normalizeInside(const std::string& listed, BaseItself itself = BaseItself::Refused);

// Where `listed` lands below `base`, or nothing when it leaves `base` lexically
// or through a linked folder on the way (the last part may itself be a link).
// A `base` that does not exist yet has no links to follow.
[[nodiscard]] std::optional<boost::filesystem::path>
resolveInside(const boost::filesystem::path& base, const std::string& listed,
              BaseItself itself = BaseItself::Refused);

// resolveInside for many names below one folder whose links do not change meanwhile
// (an extraction, which never writes a link): the folder's real path is read once
// it exists, and each parent folder's once. One thread at a time.
class InsideResolver {
public:
    explicit InsideResolver(boost::filesystem::path base, BaseItself itself = BaseItself::Refused);

    [[nodiscard]] std::optional<boost::filesystem::path> resolve(const std::string& listed);

private:
    boost::filesystem::path m_base;
    BaseItself m_itself;
    std::optional<boost::filesystem::path> m_realBase;
    std::set<boost::filesystem::path> m_checkedParents;
};

// Whether `name` is a single plain part: it stays inside and is its own normal form.
[[nodiscard]] bool isPlainName(const std::string& name);
