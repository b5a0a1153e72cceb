/*
 * Checks relative paths in two stages. normalizeInside works on the text alone; resolveInside and
 * InsideResolver then join its result to a base folder and compare real paths, to catch a linked
 * folder that leads out. The class does this for many names and remembers the real base and the
 * parents that passed. isPlainName needs the text stage only.
 */
#include "layout/path_inside.h"

#include <boost/filesystem/operations.hpp>

#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// A name such as "C:x" has no leading separator, yet Windows reads it against a drive.
bool hasDriveLetter(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::vector<std::string> splitParts(const std::string& listed) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // The <= lets the piece after a last separator come out too: "a//b/" gives "a", "", "b", "".
    // The caller drops the empty parts.
    while (start <= listed.size()) {
        std::string::size_type end = start;
        while (end < listed.size() && !isSeparator(listed[end]))
            ++end;
        parts.push_back(listed.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Whether `inner` is `outer` or lies below it; both canonical.
bool isWithin(const fs::path& outer, const fs::path& inner) {
    auto innerPart = inner.begin();
    // Comparing whole parts keeps "/data/ab" out of "/data/a", which a text prefix test would let
    // in.
    for (const fs::path& part : outer) {
        if (innerPart == inner.end() || *innerPart != part)
            return false;
        ++innerPart;
    }
    return true;
}

} // namespace

std::optional<fs::path> normalizeInside(const std::string& listed, BaseItself itself) {
    if (listed.find('\0') != std::string::npos || hasDriveLetter(listed) ||
        (!listed.empty() && isSeparator(listed.front())))
        return std::nullopt;
    std::vector<std::string> kept;
    for (const std::string& part : splitParts(listed)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Refused at once, whatever follows: in "a/../../b" the first ".." removes "a" and the
            // second finds nothing left.
            if (kept.empty())
                return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty() && itself == BaseItself::Refused)
        return std::nullopt;
    fs::path normalized;
    for (const std::string& part : kept)
        normalized /= part;
    return normalized;
}

std::optional<fs::path> resolveInside(const fs::path& base, const std::string& listed,
                                      BaseItself itself) {
    const std::optional<fs::path> relative = normalizeInside(listed, itself);
    if (!relative)
        return std::nullopt;
    if (relative->empty())
        return base;
    const fs::path candidate = base / *relative;
    // A linked folder on the way may lead elsewhere: the real parent must stay inside.
    boost::system::error_code error;
    const fs::path realBase = fs::canonical(base, error);
    if (!error) {
        // weakly_canonical accepts a parent that does not exist yet and resolves the part that
        // does. An error here refuses the path, while an error on the base skips the check.
        const fs::path realParent = fs::weakly_canonical(candidate.parent_path(), error);
        if (error || !isWithin(realBase, realParent))
            return std::nullopt;
    }
    return candidate;
}

InsideResolver::InsideResolver(fs::path base, BaseItself itself)
    : m_base(std::move(base)), m_itself(itself) {}

std::optional<fs::path> InsideResolver::resolve(const std::string& listed) {
    const std::optional<fs::path> relative = normalizeInside(listed, m_itself);
    if (!relative)
        return std::nullopt;
    if (relative->empty())
        return m_base;
    const fs::path candidate = m_base / *relative;
    boost::system::error_code error;
    // Stays unset while the base cannot be resolved, so the next name tries again.
    if (!m_realBase) {
        const fs::path realBase = fs::canonical(m_base, error);
        if (error)
            return candidate; // nothing there yet, so no link on the way
        m_realBase = realBase;
    }
    const fs::path parent = candidate.parent_path();
    if (m_checkedParents.count(parent) != 0)
        return candidate;
    const fs::path realParent = fs::weakly_canonical(parent, error);
    if (error || !isWithin(*m_realBase, realParent))
        return std::nullopt;
    // Only parents that passed are stored; a refused one is checked again each time.
    m_checkedParents.insert(parent);
    return candidate;
}

bool isPlainName(const std::string& name) {
    // Must come before the comparison below, since "a/b" can be its own normal form and would pass
    // it.
    if (name.find_first_of("/\\") != std::string::npos)
        return false;
    const std::optional<fs::path> normalized = normalizeInside(name);
    return normalized && normalized->string() == name;
}
