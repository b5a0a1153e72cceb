#include "version/manifest_element.h"

#include <tinyxml.h>

ManifestElement ManifestElement::of(const TiXmlElement& element) {
    ManifestElement record = withoutChildren(element);
    for (const TiXmlElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
        record.append(*child);
    return record;
}

ManifestElement ManifestElement::withoutChildren(const TiXmlElement& element) {
    ManifestElement record;
    record.append(element);
    return record;
}

void ManifestElement::append(const TiXmlElement& element) {
    const auto text = [this](const char* value) {
        m_text.append(value);
        m_text.push_back('\0');
    };
    text(element.Value());
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        text(attribute->Name());
        text(attribute->Value());
    }
    m_text.push_back('\0');
}

std::size_t ManifestElement::skipNode(std::size_t at) const {
    const char* base = m_text.c_str();
    const char* p = skipText(base + at);
    while (*p != '\0')
        p = skipText(skipText(p));
    return static_cast<std::size_t>(p + 1 - base);
}

const char* ManifestElement::Node::attribute(const char* key) const {
    for (const char* p = skipText(m_at); *p != '\0';) {
        const char* value = skipText(p);
        if (std::strcmp(p, key) == 0)
            return value;
        p = skipText(value);
    }
    return nullptr;
}
