// The manifest's bytes parsed once: the workflow checks the root's attributes and reads
// the launcher entry and the releases from one document, never from the file again.
// Parsing prints nothing; the document is read-only afterwards.
#pragma once

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

class ManifestDocument {
public:
    ManifestDocument();
    ~ManifestDocument();
    ManifestDocument(ManifestDocument&&) noexcept;
    ManifestDocument& operator=(ManifestDocument&&) noexcept;

    // Parses `bytes` as the readers parse a file (the same nesting limit and line ends).
    // A document that does not parse has no root.
    [[nodiscard]] static ManifestDocument parse(std::string bytes);
    // Reads the regular file at `path` and parses it; no root when it cannot be read either.
    [[nodiscard]] static ManifestDocument load(const boost::filesystem::path& path);

    // The first top-level element named "root"; nullptr when there is none or the
    // bytes did not parse.
    [[nodiscard]] const TiXmlElement* root() const { return m_root; }

    // The root's attribute `name`, as the parser decoded it; nullptr when absent.
    [[nodiscard]] const char* rootAttribute(const char* name) const;

private:
    std::unique_ptr<TiXmlDocument> m_document;
    const TiXmlElement* m_root = nullptr;
};
