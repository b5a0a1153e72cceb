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

// The "mirror" children of `element`, in order: "url" required, "files" optional.
bool readMirrors(const TiXmlElement& element, std::vector<MirrorLocation>& out) {
    for (const TiXmlElement* mirror = element.FirstChildElement("mirror"); mirror != nullptr;
         mirror = mirror->NextSiblingElement("mirror")) {
        MirrorLocation location;
        if (!version_xml::readText(*mirror, "url", location.url)) {
            return false;
        }
        if (const char* files = mirror->Attribute("files")) {
            location.files = files;
        }
        out.push_back(std::move(location));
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

} // namespace

bool UpdateManifest::readLauncher(const boost::filesystem::path& path,
                                  const std::string& launcherKey) {
    return readLauncher(ManifestDocument::load(path), launcherKey);
}

bool UpdateManifest::readReleases(const boost::filesystem::path& path,
                                  const std::string& softwareKey) {
    return readReleases(ManifestDocument::load(path), softwareKey);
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
    std::vector<MirrorLocation> mirrors;
    if (!readMirrors(*entry, mirrors)) {
        return false;
    }
    launcherMirrors.clear();
    for (MirrorLocation& mirror : mirrors) {
        launcherMirrors.push_back(std::move(mirror.url));
    }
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
            !readDeleteFiles(*entry, release.deleteFiles) ||
            !readMirrors(*entry, release.mirrors)) {
            return false;
        }
        release.archive = readArchive(*entry);
        release.fileList = readFileList(*entry);
        release.rollout = readRollout(*entry);
        releases.push_back(std::move(release));
    }
    return true;
}

std::vector<std::string> SoftwareRelease::mirrorUrls() const {
    std::vector<std::string> urls;
    for (const MirrorLocation& mirror : mirrors) {
        urls.push_back(mirror.url);
    }
    return urls;
}

std::vector<std::string> SoftwareRelease::fileListMirrorUrls() const {
    std::vector<std::string> urls;
    for (const MirrorLocation& mirror : mirrors) {
        if (mirror.files) {
            urls.push_back(*mirror.files);
        }
    }
    return urls;
}
