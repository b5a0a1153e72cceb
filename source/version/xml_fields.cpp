#include "version/xml_fields.h"

#include "platform/file_open.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <tinyxml.h>

namespace version_xml {

namespace {

// TinyXML parses nested elements by recursion, so a hostile document of deeply
// nested elements would overflow the stack. Our files nest three levels.
constexpr int kMaxNesting = 256;

// Whether no element of `text` lies deeper than kMaxNesting. Comments, CDATA,
// declarations and processing instructions are skipped; anything unusual
// counts as an opening, so the answer errs towards "too deep".
bool nestingWithinLimit(const std::string& text) {
    // The ">" that ends the tag starting at `from`: one inside a quoted attribute value
    // ('"' or "'") belongs to the value. npos when the tag is not closed.
    const auto tagEnd = [&text](std::size_t from) {
        for (std::size_t at = from; at < text.size(); ++at) {
            if (text[at] == '"' || text[at] == '\'') {
                at = text.find(text[at], at + 1);
                if (at == std::string::npos)
                    return at;
            } else if (text[at] == '>') {
                return at;
            }
        }
        return std::string::npos;
    };
    int depth = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
        const std::size_t next = at + 1;
        if (text.compare(at, 4, "<!--") == 0) {
            at = text.find("-->", at + 4);
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            at = text.find("]]>", at + 9);
        } else if (next < text.size() && (text[next] == '!' || text[next] == '?')) {
            at = text.find('>', next);
        } else if (next < text.size() && text[next] == '/') {
            depth = depth > 0 ? depth - 1 : 0;
            at = text.find('>', next);
        } else {
            const std::size_t end = tagEnd(next);
            const bool empty = end != std::string::npos && text[end - 1] == '/';
            if (!empty && ++depth > kMaxNesting) {
                return false;
            }
            at = end;
        }
        if (at == std::string::npos) {
            break;
        }
    }
    return true;
}

bool readWhole(const boost::filesystem::path& path, std::string& text) {
    FileHandle file = openFile(path, "rb");
    if (!file)
        return false;
    char block[8192];
    std::size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file.get())) > 0)
        text.append(block, count);
    return std::ferror(file.get()) == 0;
}

// CR LF and lone CR become LF, as TinyXML's file loader does before it parses;
// the text is parsed from memory so that the file is read once.
void normalizeLineEnds(std::string& text) {
    std::string::size_type out = text.find('\r');
    if (out == std::string::npos)
        return;
    for (std::string::size_type in = out; in < text.size(); ++in) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n')
                ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text.resize(out);
}

} // namespace

std::optional<std::string> readDocumentBytes(const boost::filesystem::path& path) {
    // Only regular files: a folder or a device is no document.
    boost::system::error_code ec;
    std::string bytes;
    if (!boost::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    // Room for the whole file at once: a large manifest is not copied as the text grows.
    const std::uintmax_t size = boost::filesystem::file_size(path, ec);
    if (!ec)
        bytes.reserve(static_cast<std::size_t>(size) + 1);
    if (!readWhole(path, bytes))
        return std::nullopt;
    return bytes;
}

bool loadDocument(TiXmlDocument& doc, const boost::filesystem::path& path) {
    std::optional<std::string> text = readDocumentBytes(path);
    return text && parseDocument(doc, std::move(*text));
}

bool prepareDocumentText(std::string& text) {
    if (!nestingWithinLimit(text))
        return false;
    normalizeLineEnds(text);
    return true;
}

bool parseDocument(TiXmlDocument& doc, std::string text) {
    if (!prepareDocumentText(text))
        return false;
    doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !doc.Error();
}

bool readText(const TiXmlElement& element, const char* name, std::string& out) {
    const char* value = element.Attribute(name);
    if (value == nullptr) {
        return false;
    }
    out = value;
    return true;
}

bool readNumber(const TiXmlElement& element, const char* name, std::uint8_t& out) {
    return parseVersionField(element.Attribute(name), out);
}

bool readVersion(const TiXmlElement& element, VersionNumber& out) {
    return readNumber(element, "major", out.major) && readNumber(element, "minor", out.minor) &&
           readNumber(element, "patch", out.patch);
}

} // namespace version_xml
