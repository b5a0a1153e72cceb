#include "transfer/zip_name_set.h"

#include <vector>

namespace {

std::string folded(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The parts of `name` with "." dropped and ".." applied (a name climbing out is the
// staging target's to refuse).
std::vector<std::string> parts(const std::string& name) {
    std::vector<std::string> out;
    std::string part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') {
            part.push_back(name[i]);
            continue;
        }
        if (part == "..") {
            if (!out.empty())
                out.pop_back();
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        part.clear();
    }
    return out;
}

} // namespace

bool ZipNameSet::spell(const std::string& path, std::string& why) {
    const auto [at, added] = m_spelled.emplace(folded(path), path);
    if (added || at->second == path)
        return true;
    why = "names <" + at->second + "> and <" + path + "> differing only in case";
    return false;
}

bool ZipNameSet::add(const std::string& pathName, bool folder, std::string& why) {
    const std::vector<std::string> names = parts(pathName);
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) {
        path += (i ? "/" : "") + names[i];
        if (!spell(path, why))
            return false;
    }
    if (!m_entries.insert(folded(path) + (folder ? "/" : "")).second) {
        why = "entry <" + pathName + "> named twice";
        return false;
    }
    return true;
}
