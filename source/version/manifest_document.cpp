#include "version/manifest_document.h"

#include "version/xml_fields.h"

#include <tinyxml.h>

#include <optional>
#include <utility>

ManifestDocument::ManifestDocument() = default;
ManifestDocument::~ManifestDocument() = default;
ManifestDocument::ManifestDocument(ManifestDocument&&) noexcept = default;
ManifestDocument& ManifestDocument::operator=(ManifestDocument&&) noexcept = default;

ManifestDocument ManifestDocument::parse(std::string bytes) {
    ManifestDocument parsed;
    parsed.m_document = std::make_unique<TiXmlDocument>();
    if (version_xml::parseDocument(*parsed.m_document, std::move(bytes)))
        parsed.m_root = parsed.m_document->FirstChildElement("root");
    return parsed;
}

ManifestDocument ManifestDocument::load(const boost::filesystem::path& path) {
    std::optional<std::string> bytes = version_xml::readDocumentBytes(path);
    return bytes ? parse(std::move(*bytes)) : ManifestDocument();
}

const char* ManifestDocument::rootAttribute(const char* name) const {
    return m_root == nullptr ? nullptr : m_root->Attribute(name);
}
