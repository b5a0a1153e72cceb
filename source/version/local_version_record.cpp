/*
 * Keeps the line opened last and the installed patch of each line in a small XML file, and answers
 * look-ups from memory. load fills the record from the file, installedVersion and recordInstalled
 * then find an entry by major and minor, and a change reaches the disk only through save. Reader
 * and writer share the element names root, latest_open and software, so a name changed on one side
 * must change on the other.
 */
#include "version/local_version_record.h"

#include "version/xml_fields.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "platform/file_open.h"

#include <cstdio>
#include <tinyxml.h>

namespace fs = boost::filesystem;

namespace {

// An output file whose close result is checked; closes on scope exit otherwise.
class OutputFile {
public:
    // Takes the stream over from the handle; it is null when the open failed, so get() must be
    // checked before writing or calling close().
    explicit OutputFile(const fs::path& path) : m_file(openFile(path, "w").release()) {}
    ~OutputFile() {
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FILE* get() const { return m_file; }

    // Flushes and closes; true only when every byte reached the file.
    [[nodiscard]] bool close() {
        // Cleared first so that the destructor does not close the stream a second time.
        FILE* file = m_file;
        m_file = nullptr;
        // ferror also reports a write that failed earlier, during printing, even if this last
        // flush succeeds.
        const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
        // fclose stands first in the condition so that the stream is closed even when `written` is
        // false.
        return std::fclose(file) == 0 && written;
    }

private:
    FILE* m_file;
};

void addVersion(TiXmlElement& parent, const char* name, const VersionNumber& version,
                bool withPatch) {
    TiXmlElement element(name);
    element.SetAttribute("major", version.major);
    element.SetAttribute("minor", version.minor);
    if (withPatch) {
        element.SetAttribute("patch", version.patch);
    }
    // TinyXML inserts a copy, so the local element may go out of scope.
    parent.InsertEndChild(element);
}

// A name beside `path` that no other save uses at the same time.
fs::path temporaryPath(const fs::path& path) {
    // Extending the full path keeps the file in the target's folder, as "a.version.1f2e3d4c.tmp"
    // beside "a.version", so the rename does not cross file systems.
    fs::path temp = path;
    temp += "." + fs::unique_path("%%%%%%%%").string() + ".tmp";
    return temp;
}

} // namespace

bool LocalVersionRecord::load(const fs::path& path) {
    TiXmlDocument doc;
    if (!version_xml::loadDocument(doc, path)) {
        return false;
    }
    const TiXmlElement* root = doc.FirstChildElement("root");
    if (root == nullptr) {
        return false;
    }
    const TiXmlElement* latest = root->FirstChildElement("latest_open");
    if (latest == nullptr || !version_xml::readNumber(*latest, "major", latestOpen.major)) {
        return false;
    }
    // The file holds no patch for this element, so one left from earlier use is cleared.
    latestOpen.patch = 0;
    if (!version_xml::readNumber(*latest, "minor", latestOpen.minor)) {
        return false;
    }
    for (const TiXmlElement* entry = root->FirstChildElement("software"); entry != nullptr;
         entry = entry->NextSiblingElement("software")) {
        VersionNumber version;
        if (!version_xml::readVersion(*entry, version)) {
            return false;
        }
        // Appended without a look at what is there: loading twice into one record doubles the
        // entries. A file with no software element loads as an empty list.
        software.push_back(version);
    }
    return true;
}

SaveResult LocalVersionRecord::save(const fs::path& path) const {
    TiXmlDocument doc;
    TiXmlElement root("root");
    addVersion(root, "latest_open", latestOpen, false);
    for (const VersionNumber& version : software) {
        addVersion(root, "software", version, true);
    }
    doc.InsertEndChild(root);

    // The new content goes to a file beside the old one and replaces it by a
    // rename, so an interrupted or short write never leaves a truncated file.
    boost::system::error_code ec;
    const fs::path temp = temporaryPath(path);
    OutputFile out(temp);
    if (out.get() == nullptr) {
        return SaveResult{"cannot open <" + temp.string() + ">"};
    }
    doc.Print(out.get());
    if (!out.close()) {
        fs::remove(temp, ec);
        return SaveResult{"writing <" + temp.string() + "> failed"};
    }
    fs::rename(temp, path, ec);
    if (ec) {
        // The message is built before the clean-up, because remove overwrites `ec`.
        const std::string cause = "rename to <" + path.string() + "> failed (" + ec.message() + ")";
        fs::remove(temp, ec);
        return SaveResult{cause};
    }
    return SaveResult{};
}

VersionNumber LocalVersionRecord::installedVersion(const VersionNumber& wanted) const {
    for (const VersionNumber& entry : software) {
        if (sameLine(entry, wanted)) {
            return entry;
        }
    }
    // Nothing of this line is installed: a wanted 2.5.7 gives 2.5.0.
    VersionNumber line = wanted;
    line.patch = 0;
    return line;
}

void LocalVersionRecord::recordInstalled(const VersionNumber& version) {
    // Stops at the first match, the same entry installedVersion returns, so both agree even if a
    // line is listed twice.
    for (VersionNumber& entry : software) {
        if (sameLine(entry, version)) {
            entry.patch = version.patch;
            return;
        }
    }
    software.push_back(version);
}
