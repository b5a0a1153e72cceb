#include "version/manifest_document.h"

#include "version/manifest_split.h"
#include "version/xml_fields.h"

#include <tinyxml.h>

#include <utility>

ManifestDocument ManifestDocument::parse(std::string bytes) {
    ManifestDocument parsed;
    if (!version_xml::prepareDocumentText(bytes))
        return parsed;
    std::optional<SplitManifest> split = splitManifest(bytes);
    if (!split)
        return parseWhole(std::move(bytes));
    parsed.m_root = std::move(split->root);
    parsed.m_children = std::move(split->children);
    return parsed;
}

ManifestDocument ManifestDocument::parseWhole(std::string bytes) {
    ManifestDocument parsed;
    TiXmlDocument document;
    if (!version_xml::parseDocument(document, std::move(bytes)))
        return parsed;
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr)
        return parsed;
    parsed.m_root = ManifestElement::withoutChildren(*root);
    for (const TiXmlElement* child = root->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
        parsed.m_children.push_back(ManifestElement::of(*child));
    return parsed;
}

ManifestDocument ManifestDocument::load(const boost::filesystem::path& path) {
    std::optional<std::string> bytes = version_xml::readDocumentBytes(path);
    return bytes ? parse(std::move(*bytes)) : ManifestDocument();
}

const char* ManifestDocument::rootAttribute(const char* name) const {
    return m_root ? m_root->node().attribute(name) : nullptr;
}
