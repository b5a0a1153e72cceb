// The manifest's bytes parsed once into compact records: the root's attributes and one
// record per child element of the root. The workflow checks the root's attributes and reads
// the launcher entry and the releases from it, never from the file again. Parsing prints
// nothing; the document is read-only afterwards.
#pragma once

#include "version/manifest_element.h"

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <vector>

class ManifestDocument {
public:
    // Parses `bytes` as the readers parse a file (the same nesting limit and line ends), each
    // child of the root on its own where the document splits exactly, else as one document.
    // A document that does not parse has no root.
    [[nodiscard]] static ManifestDocument parse(std::string bytes);
    // The same, always as one document (the reference the split is checked against).
    [[nodiscard]] static ManifestDocument parseWhole(std::string bytes);
    // Reads the regular file at `path` and parses it; no root when it cannot be read either.
    [[nodiscard]] static ManifestDocument load(const boost::filesystem::path& path);

    // Whether the document parsed and has a root: the first top-level element named "root".
    [[nodiscard]] bool hasRoot() const { return m_root.has_value(); }

    // The root's attribute `name`, as the parser decoded it; nullptr when absent.
    [[nodiscard]] const char* rootAttribute(const char* name) const;

    // The root's child elements, in document order; empty without a root.
    [[nodiscard]] const std::vector<ManifestElement>& children() const { return m_children; }

    // Both without a root, or the same root attributes and children.
    bool operator==(const ManifestDocument& other) const {
        return m_root == other.m_root && m_children == other.m_children;
    }

private:
    std::optional<ManifestElement> m_root;
    std::vector<ManifestElement> m_children;
};
