#include "version/update_manifest.h"

#include "version/xml_fields.h"

#include <tinyxml.h>

namespace {

// Appends the "path" of every "delete_file" child of `element`, in order.
bool readDeleteFiles(const TiXmlElement& element, std::vector<std::string>& out) {
    for (const TiXmlElement* file = element.FirstChildElement("delete_file"); file != nullptr;
         file = file->NextSiblingElement("delete_file")) {
        std::string path;
        if (!version_xml::readText(*file, "path", path)) {
            return false;
        }
        out.push_back(path);
    }
    return true;
}

// The optional size and sha256 attributes, as written.
ArchiveAttributes readArchive(const TiXmlElement& element) {
    ArchiveAttributes archive;
    if (const char* size = element.Attribute("size")) {
        archive.size = size;
    }
    if (const char* sha256 = element.Attribute("sha256")) {
        archive.sha256 = sha256;
    }
    return archive;
}

// The optional files and files_sha256 attributes, as written.
FileListAttributes readFileList(const TiXmlElement& element) {
    FileListAttributes list;
    if (const char* url = element.Attribute("files")) {
        list.url = url;
    }
    if (const char* sha256 = element.Attribute("files_sha256")) {
        list.sha256 = sha256;
    }
    return list;
}

// The optional rollout, rollout_since and rollout_per_day attributes, as written.
RolloutAttributes readRollout(const TiXmlElement& element) {
    RolloutAttributes rollout;
    if (const char* percent = element.Attribute("rollout")) {
        rollout.percent = percent;
    }
    if (const char* since = element.Attribute("rollout_since")) {
        rollout.since = since;
    }
    if (const char* perDay = element.Attribute("rollout_per_day")) {
        rollout.perDay = perDay;
    }
    return rollout;
}

// The file at `path`, loaded and parsed; a document without root when that fails.
ManifestDocument loadDocument(const boost::filesystem::path& path) {
    std::optional<std::string> bytes = version_xml::readDocumentBytes(path);
    return bytes ? ManifestDocument::parse(std::move(*bytes)) : ManifestDocument();
}

} // namespace

bool UpdateManifest::readLauncher(const boost::filesystem::path& path,
                                  const std::string& launcherKey) {
    return readLauncher(loadDocument(path), launcherKey);
}

bool UpdateManifest::readReleases(const boost::filesystem::path& path,
                                  const std::string& softwareKey) {
    return readReleases(loadDocument(path), softwareKey);
}

bool UpdateManifest::readLauncher(const ManifestDocument& document,
                                  const std::string& launcherKey) {
    const TiXmlElement* root = document.root();
    if (root == nullptr) {
        return false;
    }
    const TiXmlElement* entry = root->FirstChildElement(launcherKey.c_str());
    if (entry == nullptr) {
        return false;
    }
    if (!version_xml::readText(*entry, "version", launcherVersion) ||
        !version_xml::readText(*entry, "url", launcherUrl)) {
        return false;
    }
    launcherArchive = readArchive(*entry);
    return readDeleteFiles(*entry, launcherDeleteFiles);
}

bool UpdateManifest::readReleases(const ManifestDocument& document,
                                  const std::string& softwareKey) {
    const TiXmlElement* root = document.root();
    if (root == nullptr) {
        return false;
    }
    for (const TiXmlElement* entry = root->FirstChildElement(softwareKey.c_str()); entry != nullptr;
         entry = entry->NextSiblingElement(softwareKey.c_str())) {
        SoftwareRelease release;
        if (!version_xml::readVersion(*entry, release.version) ||
            !version_xml::readText(*entry, "url", release.url) ||
            !readDeleteFiles(*entry, release.deleteFiles)) {
            return false;
        }
        release.archive = readArchive(*entry);
        release.fileList = readFileList(*entry);
        release.rollout = readRollout(*entry);
        releases.push_back(std::move(release));
    }
    return true;
}
