#include "version/xml_fields.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <tinyxml.h>

namespace version_xml {

bool loadDocument(TiXmlDocument& doc, const std::string& path) {
    // TinyXML sizes its buffer by seeking to the end; on a folder that yields a
    // bogus length and a failed allocation, so only regular files get there.
    boost::system::error_code ec;
    if (!boost::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    return doc.LoadFile(path.c_str());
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
