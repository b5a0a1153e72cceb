// One child element of the manifest's root, kept compact once its DOM is gone: its name and
// attributes, and the names and attributes of its own child elements, in document order.
// Values are the parser's decoded texts up to their first NUL, as TiXmlElement::Attribute
// gives them. Read-only once built; any thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

class TiXmlElement;

class ManifestElement {
public:
    // The element `element` and its child elements (deeper ones are not kept).
    [[nodiscard]] static ManifestElement of(const TiXmlElement& element);
    // Only the element's own name and attributes.
    [[nodiscard]] static ManifestElement withoutChildren(const TiXmlElement& element);

    // A view of one element of the record: the child itself or one of its children.
    class Node {
    public:
        [[nodiscard]] const char* name() const { return m_at; }
        // The attribute's value; nullptr when the element has none of that name.
        [[nodiscard]] const char* attribute(const char* key) const;
        // Calls `visit(key, value)` for each attribute, in document order.
        template <typename Visit> void eachAttribute(Visit visit) const {
            for (const char* key = skipText(m_at); *key != '\0';) {
                const char* value = skipText(key);
                visit(key, value);
                key = skipText(value);
            }
        }

    private:
        friend class ManifestElement;
        explicit Node(const char* at) : m_at(at) {}
        const char* m_at;
    };

    [[nodiscard]] Node node() const { return Node(m_text.c_str()); }
    // The same name, attributes and child elements, in the same order.
    bool operator==(const ManifestElement& other) const { return m_text == other.m_text; }
    [[nodiscard]] const char* name() const { return m_text.c_str(); }

    // Calls `visit(Node)` for each child element named `name`, in order, until it returns false;
    // false when a visit did.
    template <typename Visit> bool eachChild(const char* name, Visit visit) const {
        return eachChild([&](const Node& child) {
            return std::string_view(child.name()) != name || visit(child);
        });
    }
    // The same for every child element, whatever its name.
    template <typename Visit> bool eachChild(Visit visit) const {
        for (std::size_t at = skipNode(0); at < m_text.size(); at = skipNode(at)) {
            if (!visit(Node(m_text.c_str() + at)))
                return false;
        }
        return true;
    }

    // The C string at `at` and the offset just past its NUL.
    static const char* skipText(const char* at) { return at + std::strlen(at) + 1; }

private:
    // Per element: name NUL, then key NUL value NUL per attribute, then one more NUL;
    // names are never empty, so the empty key ends the element.
    std::string m_text;

    void append(const TiXmlElement& element);
    [[nodiscard]] std::size_t skipNode(std::size_t at) const;
};
