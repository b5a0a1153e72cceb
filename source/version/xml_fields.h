// Attribute helpers shared by the manifest and version-file readers.
// Called from whichever thread runs the workflow; they print nothing.
#pragma once

#include "version/version_number.h"

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace version_xml {

// The bytes of the regular file at `path`; nothing when it is missing, not a regular file
// or unreadable.
[[nodiscard]] std::optional<std::string> readDocumentBytes(const boost::filesystem::path& path);

// Loads and parses the regular file at `path`; false when it is missing, not a
// regular file, nests elements deeper than the parser can safely recurse, or
// is not well-formed.
[[nodiscard]] bool loadDocument(TiXmlDocument& doc, const boost::filesystem::path& path);

// Brings `text` into the form the parser reads (CR LF and lone CR as LF); false when elements
// nest deeper than the parser can safely recurse.
[[nodiscard]] bool prepareDocumentText(std::string& text);

// Parses the bytes `text` as loadDocument parses a file's (the same nesting
// limit and line-end handling).
[[nodiscard]] bool parseDocument(TiXmlDocument& doc, std::string text);

// Reads the required text attribute `name`; false when it is absent.
[[nodiscard]] bool readText(const TiXmlElement& element, const char* name, std::string& out);

// Reads the required numeric attribute `name` with parseVersionField; false
// when it is absent or badly formed.
[[nodiscard]] bool readNumber(const TiXmlElement& element, const char* name, std::uint8_t& out);

// Reads "major", "minor" and "patch", in that order, into `out`.
[[nodiscard]] bool readVersion(const TiXmlElement& element, VersionNumber& out);

} // namespace version_xml
