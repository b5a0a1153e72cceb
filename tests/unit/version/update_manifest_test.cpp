/*
 * Writes small XML manifests to a temporary folder and checks what UpdateManifest takes from them
 * through readLauncher and readReleases. Both calls get the path and the element name to look for,
 * and both store their results in the object's public fields, so the tests look at those fields
 * after successes and after failures. The order of calls matters on one object: readReleases adds
 * to the releases already there, and a failing call leaves in place what was stored before it.
 * Attribute texts such as sizes, digests and rollout values are expected exactly as written, while
 * version numbers are converted.
 */
#include "version/update_manifest.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace {

using test_support::TempDir;
using test_support::write_file;
using Strings = std::vector<std::string>;

class UpdateManifestTest : public testing::Test {
protected:
    // Writes to the same manifest.xml on every call, so a path from an earlier call then leads to
    // the newer text. A test with several manifests has to finish reading one before it writes the
    // next.
    std::string manifest(const std::string& xml) {
        return write_file(folder / "manifest.xml", xml);
    }

    TempDir folder;
    UpdateManifest m;
};

// The checks do not stop the test, so one run shows all the parts that differ. A failure is
// reported at a line in here, not at the call.
void expectVersion(const VersionNumber& v, int major, int minor, int patch) {
    EXPECT_EQ(v.major, major);
    EXPECT_EQ(v.minor, minor);
    EXPECT_EQ(v.patch, patch);
}

// The manifest mixes what a reader has to cope with: a release before the launcher entry, elements
// of other names at both levels, an escaped ampersand, an unknown attribute, and attributes in
// another order.
TEST_F(UpdateManifestTest, ReadsLauncherEntryAndReleasesSideBySide) {
    const std::string path = manifest(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- published manifest -->
<root>
    <vantorium major="0" minor="2" patch="1" url="https://h/v-0.2.1.zip">
        <delete_file path="old/a.dll" />
        <other path="ignored" />
        <delete_file path="old/b &amp; c.txt" />
    </vantorium>
    <launcher0.2 version=" 0.2.3" url="https://h/launcher.zip" extra="x">
        <delete_file path="launcher-old.exe" />
    </launcher0.2>
    <othersoft major="9" minor="9" patch="9" url="https://h/o.zip" />
    <vantorium url="https://h/v-0.3.0.zip" patch="0" minor="3" major="0" />
</root>)");
    ASSERT_TRUE(m.readLauncher(path, "launcher0.2"));
    // The leading space stays: the version text is kept as written, not trimmed.
    EXPECT_EQ(m.launcherVersion, " 0.2.3");
    EXPECT_EQ(m.launcherUrl, "https://h/launcher.zip");
    EXPECT_EQ(m.launcherDeleteFiles, Strings{"launcher-old.exe"});

    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    // <othersoft> has all the attributes of a release, but its element name differs, so two are
    // counted and not three.
    ASSERT_EQ(m.releases.size(), 2u);
    expectVersion(m.releases[0].version, 0, 2, 1);
    EXPECT_EQ(m.releases[0].url, "https://h/v-0.2.1.zip");
    // <other> between the two paths is stepped over although it has a path attribute, and &amp;
    // arrives decoded.
    EXPECT_EQ(m.releases[0].deleteFiles, (Strings{"old/a.dll", "old/b & c.txt"}));
    expectVersion(m.releases[1].version, 0, 3, 0);
    EXPECT_EQ(m.releases[1].url, "https://h/v-0.3.0.zip");
    EXPECT_TRUE(m.releases[1].deleteFiles.empty());
}

TEST_F(UpdateManifestTest, RootWithOnlyTheLauncherHasNoReleases) {
    const std::string path =
        manifest(R"(<root><launcher0.2 version="0.2.2" url="https://h/l.zip"/></root>)");
    EXPECT_TRUE(m.readLauncher(path, "launcher0.2"));
    EXPECT_TRUE(m.launcherDeleteFiles.empty());
    // A manifest without releases is read successfully with an empty list, whereas a missing
    // launcher entry makes readLauncher fail.
    EXPECT_TRUE(m.readReleases(path, "vantorium"));
    EXPECT_TRUE(m.releases.empty());
}

TEST_F(UpdateManifestTest, DuplicateLinesAreKeptInDocumentOrderAndSecondReadDoubles) {
    const std::string path = manifest(R"(<root>
        <vantorium major="1" minor="3" patch="0" url="first"/>
        <vantorium major="1" minor="3" patch="2" url="second"/>
    </root>)");
    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    // The second read does not clear the list: two releases and two more make four, in the order
    // first, second, first, second. Whoever wants only the current state of a file needs a fresh
    // object.
    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    ASSERT_EQ(m.releases.size(), 4u);
    const Strings urls{m.releases[0].url, m.releases[1].url, m.releases[2].url, m.releases[3].url};
    EXPECT_EQ(urls, (Strings{"first", "second", "first", "second"}));
}

TEST_F(UpdateManifestTest, NumbersFollowTheFieldRules) {
    const std::string path = manifest(R"(<root>
        <vantorium major="256" minor="-1" patch=" 3" url="u1"/>
        <vantorium major="3abc" minor="+4" patch="0" url="u2"/>
    </root>)");
    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    ASSERT_EQ(m.releases.size(), 2u);
    // 256 wraps to 0 and -1 to 255, as a version part keeps eight bits; the space before 3 is
    // skipped.
    expectVersion(m.releases[0].version, 0, 255, 3);
    // Reading stops at the first character that is no digit, so "3abc" gives 3, and a plus sign is
    // accepted.
    expectVersion(m.releases[1].version, 3, 4, 0);
}

TEST_F(UpdateManifestTest, NamesAreCaseSensitive) {
    // Here the root's own name is wrong. In the second manifest the root matches and the elements
    // inside it do not, which readLauncher reports as a failure and readReleases as an empty list.
    const std::string path = manifest(R"(<Root><launcher0.2 version="a" url="b"/></Root>)");
    EXPECT_FALSE(m.readLauncher(path, "launcher0.2"));
    const std::string other =
        manifest(R"(<root><Launcher0.2 version="a" url="b"/><Vantorium major="1" minor="1"
                     patch="1" url="c"/></root>)");
    EXPECT_FALSE(m.readLauncher(other, "launcher0.2"));
    EXPECT_TRUE(m.readReleases(other, "vantorium"));
    EXPECT_TRUE(m.releases.empty());
    EXPECT_TRUE(m.launcherVersion.empty());
}

// The launcher entry stands only in the second root, so readLauncher fails, and release "b" from
// there must not turn up beside "a".
TEST_F(UpdateManifestTest, SecondTopLevelRootIsNeverRead) {
    const std::string path = manifest(R"(<other/><root><vantorium major="1" minor="0" patch="0"
        url="a"/></root><root><launcher0.2 version="x" url="y"/><vantorium major="2"
        minor="0" patch="0" url="b"/></root>)");
    EXPECT_FALSE(m.readLauncher(path, "launcher0.2"));
    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    ASSERT_EQ(m.releases.size(), 1u);
    EXPECT_EQ(m.releases[0].url, "a");
}

// Only the second entry has a delete_file, so an empty list shows that the two entries are not
// merged.
TEST_F(UpdateManifestTest, FirstLauncherElementWins) {
    const std::string path = manifest(R"(<root><launcher0.2 version="1" url="one"/>
        <launcher0.2 version="2" url="two"><delete_file path="p"/></launcher0.2></root>)");
    ASSERT_TRUE(m.readLauncher(path, "launcher0.2"));
    EXPECT_EQ(m.launcherVersion, "1");
    EXPECT_EQ(m.launcherUrl, "one");
    EXPECT_TRUE(m.launcherDeleteFiles.empty());
}

// What a failing readLauncher leaves behind, step by step.
struct LauncherFailure {
    const char* name;
    const char* xml;
    const char* version;
    const char* url;
    Strings deleteFiles;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const LauncherFailure& c, std::ostream* os) {
    *os << c.name;
}

class ReadLauncherFailure : public testing::TestWithParam<LauncherFailure> {};

// The fields are filled in the order version, url, delete paths, each as soon as it is read, so a
// failure leaves the earlier ones new and the later ones old.
TEST_P(ReadLauncherFailure, KeepsWhatWasStoredBeforeTheFailure) {
    const LauncherFailure& c = GetParam();
    TempDir folder;
    UpdateManifest m;
    m.launcherVersion = "old-version";
    m.launcherUrl = "old-url";
    m.launcherDeleteFiles = {"kept"};
    EXPECT_FALSE(m.readLauncher(write_file(folder / "m.xml", c.xml), "launcher0.2"));
    EXPECT_EQ(m.launcherVersion, c.version);
    EXPECT_EQ(m.launcherUrl, c.url);
    EXPECT_EQ(m.launcherDeleteFiles, c.deleteFiles);
}

// NoUrl ends with the new version "v" beside the old url, as the version was stored before the url
// was missed. DeleteFileWithoutPath ends with {"kept", "a"}: paths are added to the list already
// there, "a" comes before the faulty element, and "c" after it is not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLauncherFailure,
    testing::Values(
        LauncherFailure{"NoRoot",
                        "<top><launcher0.2 version=\"v\" url=\"u\"/></top>",
                        "old-version",
                        "old-url",
                        {"kept"}},
        LauncherFailure{"NoLauncher",
                        "<root><launcher0.1 version=\"v\" url=\"u\"/></root>",
                        "old-version",
                        "old-url",
                        {"kept"}},
        LauncherFailure{"NoVersion",
                        "<root><launcher0.2 url=\"u\"/></root>",
                        "old-version",
                        "old-url",
                        {"kept"}},
        LauncherFailure{
            "NoUrl", "<root><launcher0.2 version=\"v\"/></root>", "v", "old-url", {"kept"}},
        LauncherFailure{"DeleteFileWithoutPath",
                        "<root><launcher0.2 version=\"v\" url=\"u\"><delete_file path=\"a\"/>"
                        "<delete_file name=\"b\"/><delete_file path=\"c\"/></launcher0.2></root>",
                        "v",
                        "u",
                        {"kept", "a"}}),
    [](const testing::TestParamInfo<LauncherFailure>& info) { return info.param.name; });

TEST_F(UpdateManifestTest, FailingReleaseIsNotAppendedButEarlierOnesStay) {
    struct Case {
        const char* second;
        const char* what;
    };
    // Each text is a release with a single defect. An empty or non-numeric part fails, and so does
    // 2147483648, one more than a 32-bit int holds, although a smaller number beyond eight bits,
    // such as 256, is accepted and wrapped.
    const Case cases[] = {
        {R"(<vantorium minor="1" patch="0" url="b"/>)", "no major"},
        {R"(<vantorium major="1" patch="0" url="b"/>)", "no minor"},
        {R"(<vantorium major="1" minor="1" url="b"/>)", "no patch"},
        {R"(<vantorium major="1" minor="1" patch="0"/>)", "no url"},
        {R"(<vantorium major="" minor="1" patch="0" url="b"/>)", "empty major"},
        {R"(<vantorium major="1" minor="x1" patch="0" url="b"/>)", "letter minor"},
        {R"(<vantorium major="1" minor="1" patch="2147483648" url="b"/>)", "huge patch"},
        {R"(<vantorium major="1" minor="1" patch="0" url="b"><delete_file/></vantorium>)",
         "delete_file without path"},
    };
    for (const Case& c : cases) {
        // A new object for each case, since the releases of the earlier cases would otherwise
        // still be in the list.
        UpdateManifest fresh;
        // The faulty release stands between two good ones. Exactly one release, "a", shows both
        // that the faulty one was not appended and that the reading did not go on to "c".
        const std::string path =
            manifest(std::string(R"(<root><vantorium major="0" minor="1" patch="0" url="a"/>)") +
                     c.second + R"(<vantorium major="2" minor="0" patch="0" url="c"/></root>)");
        EXPECT_FALSE(fresh.readReleases(path, "vantorium")) << c.what;
        ASSERT_EQ(fresh.releases.size(), 1u) << c.what;
        EXPECT_EQ(fresh.releases[0].url, "a") << c.what;
    }
}

TEST_F(UpdateManifestTest, EachReadOpensTheFileAgain) {
    const std::string path =
        manifest(R"(<root><launcher0.2 version="1" url="a"/><vantorium major="1" minor="0"
                     patch="0" url="r"/></root>)");
    ASSERT_TRUE(m.readLauncher(path, "launcher0.2"));
    // With the file gone, readReleases can succeed only if something was kept from readLauncher.
    // It has to fail, and what readLauncher stored stays.
    boost::filesystem::remove(path);
    EXPECT_FALSE(m.readReleases(path, "vantorium"));
    EXPECT_EQ(m.launcherVersion, "1");
    EXPECT_TRUE(m.releases.empty());
}

} // namespace

namespace {

// The nesting guard reads a ">" inside a quoted value as part of the value, not as the end
// of the tag: each empty element misread as an opening would add a level, so 400 of them
// in a well-formed manifest were refused as too deep. Both kinds of quotes.
TEST_F(UpdateManifestTest, PathsHoldingGreaterThanSignsAreRead) {
    std::string xml = "<root><vantorium major=\"0\" minor=\"2\" patch=\"1\" url=\"u>v\">";
    Strings expected;
    for (int i = 0; i < 400; ++i) {
        const std::string number = std::to_string(i);
        // Each path also holds the kind of quote that does not enclose it: a>1's.txt in double
        // quotes, b>0".txt in single ones. A scan that ended a value at either kind of quote would
        // lose its place here.
        if (i % 2) {
            expected.push_back("a>" + number + "'s.txt");
            xml += "<delete_file path=\"a>" + number + "'s.txt\"/>";
        } else {
            expected.push_back("b>" + number + "\".txt");
            xml += "<delete_file path='b>" + number + "\".txt'/>";
        }
    }
    xml += "</vantorium></root>";
    const std::string path = manifest(xml);
    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    ASSERT_EQ(m.releases.size(), 1u);
    EXPECT_EQ(m.releases[0].url, "u>v");
    EXPECT_EQ(m.releases[0].deleteFiles, expected);
}

} // namespace

namespace {

TEST_F(UpdateManifestTest, SizeAndSha256AreKeptAsWrittenOrAbsent) {
    // 64 characters, the length of a SHA-256 digest written in hexadecimal.
    const std::string digest(64, 'a');
    // The comment after </root> must not make either read fail.
    const std::string path = manifest(R"(<root serial="4">
    <launcher0.2 version="0.2.3" url="https://h/l.zip" size="12" sha256=")" +
                                      digest + R"(" />
    <vantorium major="0" minor="2" patch="1" url="https://h/a.zip" size=" 7" />
    <vantorium major="0" minor="3" patch="0" url="https://h/b.zip" sha256="XYZ" />
    <vantorium major="0" minor="4" patch="0" url="https://h/c.zip" />
</root>
<!--ed25519:not checked by the reader-->
)");
    ASSERT_TRUE(m.readLauncher(path, "launcher0.2"));
    // Compared with a filled optional instead of being dereferenced, so an absent attribute fails
    // the check rather than reading an empty optional.
    EXPECT_EQ(m.launcherArchive.size, std::optional<std::string>("12"));
    EXPECT_EQ(m.launcherArchive.sha256, std::optional<std::string>(digest));

    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    ASSERT_EQ(m.releases.size(), 3u);
    // The reader keeps the texts; the launcher judges them (integrity::parseArchiveDigest).
    EXPECT_EQ(m.releases[0].archive.size, std::optional<std::string>(" 7"));
    EXPECT_FALSE(m.releases[0].archive.sha256);
    EXPECT_FALSE(m.releases[1].archive.size);
    EXPECT_EQ(m.releases[1].archive.sha256, std::optional<std::string>("XYZ"));
    // archive.empty() means that neither attribute was given.
    EXPECT_TRUE(m.releases[2].archive.empty());
}

TEST_F(UpdateManifestTest, FileListAttributesAreKeptAsWrittenOrAbsent) {
    const std::string path = manifest(R"(<root>
    <vantorium major="0" minor="2" patch="1" url="https://h/a.zip" files="https://h/a.files"
               files_sha256="ABC" />
    <vantorium major="0" minor="3" patch="0" url="https://h/b.zip" files="" />
    <vantorium major="0" minor="4" patch="0" url="https://h/c.zip" size="3" />
</root>
)");
    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    ASSERT_EQ(m.releases.size(), 3u);
    EXPECT_EQ(m.releases[0].fileList.url, std::optional<std::string>("https://h/a.files"));
    EXPECT_EQ(m.releases[0].fileList.sha256, std::optional<std::string>("ABC"));
    // files="" is present with an empty text, which must stay distinct from an attribute that is
    // not there.
    EXPECT_EQ(m.releases[1].fileList.url, std::optional<std::string>(""));
    EXPECT_FALSE(m.releases[1].fileList.sha256);
    // The size attribute of this release belongs to its archive and must not make the file list
    // count as given.
    EXPECT_TRUE(m.releases[2].fileList.empty());
}

TEST_F(UpdateManifestTest, RolloutAttributesAreKeptAsWrittenOrAbsent) {
    const std::string path = manifest(R"(<root>
    <vantorium major="0" minor="2" patch="1" url="https://h/a.zip" rollout="10"
               rollout_since="2026-03-01T12:00:00Z" rollout_per_day="5" />
    <vantorium major="0" minor="3" patch="0" url="https://h/b.zip" rollout=" x" />
    <vantorium major="0" minor="4" patch="0" url="https://h/c.zip" rollout_per_day="2" />
    <vantorium major="0" minor="5" patch="0" url="https://h/d.zip" size="3" />
</root>
)");
    ASSERT_TRUE(m.readReleases(path, "vantorium"));
    ASSERT_EQ(m.releases.size(), 4u);
    EXPECT_EQ(m.releases[0].rollout.percent, std::optional<std::string>("10"));
    EXPECT_EQ(m.releases[0].rollout.since, std::optional<std::string>("2026-03-01T12:00:00Z"));
    EXPECT_EQ(m.releases[0].rollout.perDay, std::optional<std::string>("5"));
    // Judged by the launcher (launcher/rollout.h), not here.
    EXPECT_EQ(m.releases[1].rollout.percent, std::optional<std::string>(" x"));
    EXPECT_FALSE(m.releases[1].rollout.since);
    // rollout_per_day is kept even without a rollout beside it; the reader does not require the
    // attributes to come together.
    EXPECT_FALSE(m.releases[2].rollout.percent);
    EXPECT_EQ(m.releases[2].rollout.perDay, std::optional<std::string>("2"));
    EXPECT_TRUE(m.releases[3].rollout.empty());
}

} // namespace
