// The <mirror> children of a launcher entry and a release: read in document order by this
// launcher, and ignored by a launcher that reads the manifest as the first launchers did
// (the reader below follows that behaviour step by step: launcher entry, releases, their
// delete_file children, nothing else).
#include "version/update_manifest.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using test_support::TempDir;
using test_support::write_file;
using Strings = std::vector<std::string>;

// What the first launchers read: the launcher entry, each release's version and URL, and the
// delete paths of both. Reading stops with false at a missing required attribute.
struct FirstReading {
    // Both stay empty until the launcher entry is known to have its version and its url, because
    // readLauncherAsFirst checks the two attributes before it stores either.
    std::string launcherVersion, launcherUrl;
    Strings launcherDeletes;
    std::vector<std::string> releases; // "M.N.P url [deletes...]"
    // Two flags because the launcher entry and the releases are read independently of each other.
    // Both stay false when the file does not load or has no <root>.
    bool launcherRead = false, releasesRead = false;

    // The flags take part too, so a reading that stopped early does not equal one that went
    // through with the same texts.
    bool operator==(const FirstReading& o) const {
        return launcherVersion == o.launcherVersion && launcherUrl == o.launcherUrl &&
               launcherDeletes == o.launcherDeletes && releases == o.releases &&
               launcherRead == o.launcherRead && releasesRead == o.releasesRead;
    }
};

// Appends the paths to out in document order. Siblings are looked up by name, so a <mirror>
// between two delete_file elements is stepped over: a, mirror, b gives {a, b}. Paths found before
// a failing element stay in out, so a caller that must not keep them passes a local list.
bool deletes(const TiXmlElement& element, Strings& out) {
    for (const TiXmlElement* file = element.FirstChildElement("delete_file"); file;
         file = file->NextSiblingElement("delete_file")) {
        const char* path = file->Attribute("path");
        // Only a missing attribute fails. path="" gives a non-null pointer and is appended as an
        // empty string.
        if (!path)
            return false;
        out.push_back(path);
    }
    return true;
}

bool readLauncherAsFirst(const TiXmlElement& root, FirstReading& r) {
    const TiXmlElement* entry = root.FirstChildElement("launcher0.2");
    if (!entry || !entry->Attribute("version") || !entry->Attribute("url"))
        return false;
    r.launcherVersion = entry->Attribute("version");
    r.launcherUrl = entry->Attribute("url");
    return deletes(*entry, r.launcherDeletes);
}

// Finding no release at all is a success. On a failure the releases already appended to r stay,
// and the ones after the failing element are not looked at.
bool readReleasesAsFirst(const TiXmlElement& root, FirstReading& r) {
    for (const TiXmlElement* e = root.FirstChildElement("vantorium"); e;
         e = e->NextSiblingElement("vantorium")) {
        std::string text;
        for (const char* name : {"major", "minor", "patch"}) {
            const char* value = e->Attribute(name);
            if (!value)
                return false;
            text += std::to_string(std::strtol(value, nullptr, 10) & 0xff) + ".";
        }
        const char* url = e->Attribute("url");
        Strings paths;
        // The paths are collected in a list local to this release, so a delete_file without its
        // path drops the whole release instead of leaving half a line in r.releases.
        if (!url || !deletes(*e, paths))
            return false;
        text += std::string(" ") + url;
        for (const std::string& path : paths)
            text += " " + path;
        r.releases.push_back(text);
    }
    return true;
}

// A file that does not load, or has no <root>, gives a default FirstReading with both flags false.
// The releases are read even when the launcher entry failed, so the two flags can differ.
FirstReading readAsFirst(const std::string& path) {
    FirstReading r;
    TiXmlDocument doc;
    if (!doc.LoadFile(path.c_str()))
        return r;
    // Takes the first top-level <root>; a second one would not be looked at.
    const TiXmlElement* root = doc.FirstChildElement("root");
    if (!root)
        return r;
    r.launcherRead = readLauncherAsFirst(*root, r);
    r.releasesRead = readReleasesAsFirst(*root, r);
    return r;
}

// The two manifests of a case may differ in their <mirror> children and in nothing else, or the
// comparisons below would measure some other change. The name becomes part of the test's name,
// where GoogleTest accepts only letters, digits and underscores.
struct MirrorCase {
    const char* name;
    const char* plain;    // a manifest without mirrors
    const char* mirrored; // the same with <mirror> children
};

// The first case is also read by MirrorReading.LocationsAreKeptInDocumentOrder, which expects its
// exact addresses, so it has to stay first and keep its mirrors. Every release in a mirrored
// manifest needs at least one mirror, as the second test checks that for each of them.
const MirrorCase s_cases[] = {
    {"AfterTheDeletes",
     R"(<root><launcher0.2 version="0.2.3" url="https://a/l.zip"><delete_file path="x"/></launcher0.2>
<vantorium major="0" minor="2" patch="5" url="https://a/v.zip"><delete_file path="old.txt"/></vantorium></root>)",
     R"(<root><launcher0.2 version="0.2.3" url="https://a/l.zip"><delete_file path="x"/><mirror url="https://b/l.zip"/></launcher0.2>
<vantorium major="0" minor="2" patch="5" url="https://a/v.zip"><delete_file path="old.txt"/><mirror url="https://b/v.zip" files="https://b/v.files"/><mirror url="https://c/v.zip"/></vantorium></root>)"},
    {"BeforeAndBetweenTheDeletes",
     R"(<root><vantorium major="0" minor="2" patch="5" url="https://a/v.zip"><delete_file path="a"/><delete_file path="b"/></vantorium>
<launcher0.2 version="0.2.3" url="https://a/l.zip"/></root>)",
     R"(<root><vantorium major="0" minor="2" patch="5" url="https://a/v.zip"><mirror url="https://b/v.zip"/><delete_file path="a"/><mirror url="https://c/v.zip"/><delete_file path="b"/></vantorium>
<launcher0.2 version="0.2.3" url="https://a/l.zip"><mirror url="https://b/l.zip"/></launcher0.2></root>)"},
    {"SeveralReleases",
     R"(<root><launcher0.2 version="0.2.3" url="https://a/l.zip"/><vantorium major="0" minor="1" patch="7" url="https://a/1.zip"/>
<vantorium major="0" minor="2" patch="5" url="https://a/2.zip"/></root>)",
     R"(<root><launcher0.2 version="0.2.3" url="https://a/l.zip"/><vantorium major="0" minor="1" patch="7" url="https://a/1.zip"><mirror url="https://b/1.zip"/></vantorium>
<vantorium major="0" minor="2" patch="5" url="https://a/2.zip"><mirror url="https://b/2.zip" files="https://b/2.files"/></vantorium></root>)"},
};

class MirrorChildren : public testing::TestWithParam<MirrorCase> {
protected:
    TempDir folder;
};

// The first launchers read the same from a manifest with mirrors as from one without.
TEST_P(MirrorChildren, ChangeNothingTheFirstReaderReads) {
    const MirrorCase& c = GetParam();
    const FirstReading plain = readAsFirst(write_file(folder / "plain.xml", c.plain));
    const FirstReading mirrored = readAsFirst(write_file(folder / "mirrored.xml", c.mirrored));
    // Two readings that failed in the same way would compare equal, so without this check and the
    // next one the test could pass with nothing read.
    ASSERT_TRUE(plain.launcherRead && plain.releasesRead);
    ASSERT_FALSE(plain.releases.empty());
    // This compares everything but can only report false. The two checks after it repeat the lists
    // so that a failure prints their contents.
    EXPECT_TRUE(plain == mirrored);
    EXPECT_EQ(mirrored.releases, plain.releases);
    EXPECT_EQ(mirrored.launcherDeletes, plain.launcherDeletes);
}

// This launcher reads the same entry fields too, and the mirrors besides.
TEST_P(MirrorChildren, ChangeNothingElseThisLauncherReads) {
    const MirrorCase& c = GetParam();
    // Two objects, because readReleases appends to the list it finds: one object would hold the
    // releases of both files.
    UpdateManifest plain, mirrored;
    const std::string plainPath = write_file(folder / "plain.xml", c.plain);
    const std::string mirroredPath = write_file(folder / "mirrored.xml", c.mirrored);
    ASSERT_TRUE(plain.readLauncher(plainPath, "launcher0.2"));
    ASSERT_TRUE(mirrored.readLauncher(mirroredPath, "launcher0.2"));
    ASSERT_TRUE(plain.readReleases(plainPath, "vantorium"));
    ASSERT_TRUE(mirrored.readReleases(mirroredPath, "vantorium"));
    EXPECT_EQ(mirrored.launcherUrl, plain.launcherUrl);
    EXPECT_EQ(mirrored.launcherDeleteFiles, plain.launcherDeleteFiles);
    // Must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(mirrored.releases.size(), plain.releases.size());
    for (std::size_t i = 0; i < plain.releases.size(); ++i) {
        EXPECT_EQ(mirrored.releases[i].url, plain.releases[i].url);
        EXPECT_EQ(mirrored.releases[i].deleteFiles, plain.releases[i].deleteFiles);
        EXPECT_TRUE(plain.releases[i].mirrors.empty());
        EXPECT_FALSE(mirrored.releases[i].mirrors.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorChildren, testing::ValuesIn(s_cases),
                         [](const testing::TestParamInfo<MirrorCase>& info) {
                             return std::string(info.param.name);
                         });

class MirrorReading : public testing::Test {
protected:
    TempDir folder;
    UpdateManifest m;
};

TEST_F(MirrorReading, LocationsAreKeptInDocumentOrder) {
    const std::string path = write_file(folder / "m.xml", s_cases[0].mirrored);
    ASSERT_TRUE(m.readLauncher(path, "launcher0.2"));
    // The launcher entry and the release of this manifest both have mirrors, and the launcher's
    // list must hold its own address alone.
    EXPECT_EQ(m.launcherMirrors, Strings{"https://b/l.zip"});
    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    ASSERT_EQ(m.releases.size(), 1u);
    // The release has two mirrors, and only the first has a files attribute, so two addresses are
    // expected here and one in the file list's mirrors.
    EXPECT_EQ(m.releases[0].mirrorUrls(), (Strings{"https://b/v.zip", "https://c/v.zip"}));
    // Only mirrors that name a file list are the list's locations.
    EXPECT_EQ(m.releases[0].fileListMirrorUrls(), Strings{"https://b/v.files"});
}

// A mirror without its url is malformed, as a delete_file without its path is: the release
// is not appended, and the reading fails.
TEST_F(MirrorReading, AMirrorWithoutUrlFailsTheRead) {
    const std::string path = write_file(folder / "m.xml", R"(<root>
<launcher0.2 version="0.2.3" url="https://a/l.zip"><mirror files="https://b/l.files"/></launcher0.2>
<vantorium major="0" minor="1" patch="0" url="https://a/1.zip"/>
<vantorium major="0" minor="2" patch="0" url="https://a/2.zip"><mirror/></vantorium></root>)");
    // The launcher's mirror does have a files attribute, which does not make up for the missing
    // url.
    EXPECT_FALSE(m.readLauncher(path, "launcher0.2"));
    EXPECT_FALSE(m.readReleases(path, "vantorium"));
    // The release before the malformed one was complete when the reading failed, so it stays.
    ASSERT_EQ(m.releases.size(), 1u);
    EXPECT_EQ(m.releases[0].url, "https://a/1.zip");
}

} // namespace
