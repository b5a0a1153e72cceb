// The split reader against the whole-document parse: on every manifest both give the same
// records, or both refuse. Where the split must be taken, it is (else these tests would only
// ever compare the whole-document parse with itself).
#include "support/test_settings.h"
#include "version/manifest_document.h"
#include "version/manifest_split.h"
#include "version/update_manifest.h"
#include "version/xml_fields.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

enum class Split { Taken, NotTaken };

struct SplitCase {
    const char* name;
    std::string text;
    Split split;
    bool rooted; // the whole-document parse finds a root
};

// The records as text, for a readable failure.
std::string dump(const ManifestDocument& document) {
    std::ostringstream out;
    if (!document.hasRoot())
        return "no root";
    for (const char* key : {"serial", "site", "expires"})
        if (const char* value = document.rootAttribute(key))
            out << key << "=" << value << " ";
    for (const ManifestElement& child : document.children()) {
        out << "\n<" << child.name();
        child.node().eachAttribute([&out](const char* key, const char* value) {
            out << " " << key << "=[" << value << "]";
        });
        child.eachChild([&out](const ManifestElement::Node& node) {
            out << " {" << node.name() << "}";
            return true;
        });
    }
    return out.str();
}

std::string dump(const UpdateManifest& manifest, bool launcher, bool releases) {
    std::ostringstream out;
    out << launcher << releases << " " << manifest.launcherVersion << " " << manifest.launcherUrl;
    for (const std::string& path : manifest.launcherDeleteFiles)
        out << " -" << path;
    for (const SoftwareRelease& release : manifest.releases) {
        out << "\n"
            << versionText(release.version) << " " << release.url << " "
            << release.archive.sha256.value_or("~") << " " << release.deleteFiles.size() << " "
            << release.mirrors.size();
    }
    return out.str();
}

// Parses `text` both ways and compares documents and what the readers take from them.
void expectSame(const std::string& text, const std::string& label) {
    const ManifestDocument split = ManifestDocument::parse(text);
    const ManifestDocument whole = ManifestDocument::parseWhole(text);
    EXPECT_TRUE(split == whole) << label << "\nsplit: " << dump(split)
                                << "\nwhole: " << dump(whole);
    UpdateManifest fromSplit, fromWhole;
    const bool launcherSplit = fromSplit.readLauncher(split, "launcher0.2");
    const bool releasesSplit = fromSplit.readReleases(split, "vantorium");
    const bool launcherWhole = fromWhole.readLauncher(whole, "launcher0.2");
    const bool releasesWhole = fromWhole.readReleases(whole, "vantorium");
    EXPECT_EQ(dump(fromSplit, launcherSplit, releasesSplit),
              dump(fromWhole, launcherWhole, releasesWhole))
        << label;
}

bool splits(std::string text) {
    return version_xml::prepareDocumentText(text) && splitManifest(text).has_value();
}

const std::string kRelease = R"(<vantorium major="1" minor="2" patch="3" url="https://h/v.zip"/>)";
const std::string kLauncher =
    R"(<launcher0.2 version="0.2.2" url="https://h/l.zip"><delete_file path="old"/></launcher0.2>)";
const std::string kPlain = "<?xml version=\"1.0\" ?>\n<root serial=\"3\" site=\"s\">\n  " +
                           kLauncher + "\n  " + kRelease + "\n</root>\n";

const SplitCase s_cases[] = {
    {"plain", kPlain, Split::Taken, true},
    {"comments between and inside children",
     "<root><!-- <vantorium major=\"9\" minor=\"9\" patch=\"9\" url=\"no\"/> -->" + kRelease +
         "<vantorium major=\"1\" minor=\"3\" patch=\"0\" url=\"c\"><!-- > /> </vantorium> "
         "--></vantorium></root>",
     Split::Taken, true},
    {"CDATA inside a child",
     "<root><vantorium major=\"1\" minor=\"0\" patch=\"0\" url=\"d\"><![CDATA[</vantorium> <x "
     "/>]]></vantorium>" +
         kRelease + "</root>",
     Split::Taken, true},
    {"CDATA between children", "<root><![CDATA[<vantorium/>]]>" + kRelease + "</root>",
     Split::Taken, true},
    {"> and /> inside attribute values",
     "<root><vantorium major=\"1\" minor=\"0\" patch=\"0\" url=\"a>b/>c\" sha256='x\"/>'>"
     "<delete_file path=\"</vantorium>\"/></vantorium>" +
         kRelease + "</root>",
     Split::Taken, true},
    {"entities",
     "<root><vantorium major=\"&#49;\" minor=\"0\" patch=\"0\" "
     "url=\"a&amp;b&lt;&#x41;&quot;&apos;&gt;&bogus;\"/></root>",
     Split::Taken, true},
    {"byte order mark", "\xEF\xBB\xBF" + kPlain, Split::Taken, true},
    {"byte order mark without declaration", "\xEF\xBB\xBF<root>" + kRelease + "</root>",
     Split::Taken, true},
    {"legacy encoding declared",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root><vantorium major=\"1\" minor=\"0\" "
     "patch=\"0\" url=\"caf\xE9\"/></root>",
     Split::Taken, true},
    {"UTF-8 text",
     "<?xml version=\"1.0\" encoding=\"utf-8\"?><root><vantorium major=\"1\" minor=\"0\" "
     "patch=\"0\" url=\"caf\xC3\xA9 \xE2\x82\xAC\"/></root>",
     Split::Taken, true},
    {"no declaration, high bytes",
     "<root><vantorium major=\"1\" minor=\"0\" patch=\"0\" url=\"\xC3\xA9\xFF\"/></root>",
     Split::Taken, true},
    {"whitespace and line ends",
     "\r\n\t<root\r\n serial = \"3\"\t>\r\n<vantorium\n major=\"1\"\tminor=\"0\"\r\npatch=\"0\" "
     "url=\"a\r\nb\"\n/>\n\t<launcher0.2 version=\"0.2.2\" url=\"u\" ></launcher0.2\n>\n</root "
     "\n>\n",
     Split::Taken, true},
    {"processing instruction between children", "<root><?pi x?>" + kRelease + "</root>",
     Split::Taken, true},
    {"processing instruction inside a child",
     "<root><vantorium major=\"1\" minor=\"0\" patch=\"0\" url=\"p\"><?pi x?></vantorium></root>",
     Split::NotTaken, true},
    {"doctype and comments before the root",
     "<?xml version=\"1.0\"?><!DOCTYPE root><!-- a --><root>" + kRelease + "</root><!-- b -->",
     Split::Taken, true},
    {"unknown markup between children", "<root><!ELEMENT x>" + kRelease + "</root>", Split::Taken,
     true},
    {"text in a child",
     "<root><vantorium major=\"1\" minor=\"0\" patch=\"0\" url=\"t\">some "
     "&amp; text</vantorium></root>",
     Split::Taken, true},
    {"deeper children",
     "<root><vantorium major=\"1\" minor=\"0\" patch=\"0\" url=\"n\"><delete_file "
     "path=\"a\"><x><y/></x></delete_file><mirror url=\"m\" files=\"f\"/></vantorium></root>",
     Split::Taken, true},
    {"unquoted values", "<root><vantorium major=1 minor=2 patch=3 url=x/></root>", Split::Taken,
     true},
    {"empty root", "<root serial=\"1\"/>", Split::Taken, true},
    {"empty root element with end tag", "<root serial=\"1\"></root>", Split::Taken, true},
    // The parser takes a comment that the file's end cuts off after the root.
    {"unclosed comment after the root", "<root>" + kRelease + "</root><!-- x", Split::Taken, true},
    {"garbage after the root", "<root>" + kRelease + "</root>garbage <x", Split::Taken, true},
    {"two roots",
     "<root>" + kRelease +
         "</root><root><vantorium major=\"7\" minor=\"0\" patch=\"0\" url=\"2\"/></root>",
     Split::Taken, true},
    {"another element first", "<other/><root>" + kRelease + "</root>", Split::NotTaken, true},
    {"root named in another case", "<Root>" + kRelease + "</Root>", Split::NotTaken, false},
    {"embedded NUL after the root",
     std::string("<root>") + kRelease + "</root>" + std::string(1, '\0') + "<", Split::Taken, true},
    // Malformed: both refuse.
    {"stray text in the root", "<root>text" + kRelease + "</root>", Split::NotTaken, true},
    {"unclosed child", "<root><vantorium major=\"1\" minor=\"0\" patch=\"0\" url=\"a\"></root>",
     Split::NotTaken, false},
    {"unclosed root", "<root>" + kRelease, Split::NotTaken, false},
    {"mismatched end tag", "<root><a></b>" + kRelease + "</root>", Split::NotTaken, false},
    {"root's end tag misspelt", "<root>" + kRelease + "</rooot>", Split::NotTaken, false},
    {"duplicate attribute",
     "<root><vantorium major=\"1\" major=\"2\" minor=\"0\" patch=\"0\" url=\"a\"/></root>",
     Split::NotTaken, false},
    {"slash inside an unquoted value", "<root><a b=x/y></a></root>", Split::NotTaken, false},
    {"unclosed comment in the root", "<root><!-- " + kRelease + "</root>", Split::NotTaken, false},
    {"malformed second root", "<root/><root><a></root>", Split::NotTaken, false},
    {"embedded NUL inside the root",
     std::string("<root>") + kRelease + std::string(1, '\0') + "</root>", Split::NotTaken, false},
    {"truncated", kPlain.substr(0, kPlain.size() * 2 / 3), Split::NotTaken, false},
    {"truncated inside a value", kPlain.substr(0, kPlain.find("v.zip")), Split::NotTaken, false},
    {"empty", "", Split::NotTaken, false},
    {"white space only", " \n\t", Split::NotTaken, false},
};

class SplitReaderTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitReaderTest, GivesWhatTheWholeDocumentGives) {
    const SplitCase& c = GetParam();
    expectSame(c.text, c.name);
    EXPECT_EQ(splits(c.text), c.split == Split::Taken) << c.name;
    EXPECT_EQ(ManifestDocument::parseWhole(c.text).hasRoot(), c.rooted) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SplitReaderTest, ::testing::ValuesIn(s_cases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Every prefix of a manifest: cut anywhere, the two readers still agree.
TEST(SplitReader, AgreesOnEveryPrefix) {
    const std::string text = kPlain + "<!-- signature -->\n";
    for (std::size_t length = 0; length <= text.size(); ++length)
        expectSame(text.substr(0, length), "prefix of " + std::to_string(length));
}

// Many children, so that the pool's threads take part, with the tricky ones spread among them.
std::string largeManifest(std::size_t count, std::size_t broken = std::string::npos) {
    std::string text = "<?xml version=\"1.0\"?>\n<root serial=\"9\">\n" + kLauncher + "\n";
    for (std::size_t index = 0; index < count; ++index) {
        const std::string version = "major=\"" + std::to_string(index / 256) + "\" minor=\"" +
                                    std::to_string(index % 256) + "\" patch=\"0\"";
        if (index == broken)
            text += "  <vantorium " + version + " url=\"a\" url=\"b\"/>\n";
        else if (index % 97 == 0)
            text +=
                "  <!-- <vantorium/> -->\n  <vantorium " + version +
                " url=\"x>y\"><![CDATA[</vantorium>]]><delete_file path=\"p/>\"/></vantorium>\n";
        else
            text += "  <vantorium " + version + " url=\"https://h/" + std::to_string(index) +
                    ".zip\" sha256=\"" + std::string(64, 'a') + "\"/>\n";
    }
    return text + "</root>\n";
}

TEST(SplitReader, LargeManifestOnThePool) {
    const std::string text = largeManifest(20000);
    ASSERT_TRUE(splits(text));
    expectSame(text, "large");
    UpdateManifest manifest;
    ASSERT_TRUE(manifest.readReleases(ManifestDocument::parse(text), "vantorium"));
    ASSERT_EQ(manifest.releases.size(), 20000u);
    EXPECT_EQ(manifest.releases[19999].url, "https://h/19999.zip");
    EXPECT_EQ(manifest.releases[97].url, "x>y");
    EXPECT_EQ(manifest.releases[97].deleteFiles, std::vector<std::string>{"p/>"});
}

TEST(SplitReader, OneBrokenChildAmongManyRefusesTheDocument) {
    for (const std::size_t broken : {0u, 7000u, 19999u}) {
        const std::string text = largeManifest(20000, broken);
        EXPECT_FALSE(splits(text)) << broken;
        EXPECT_FALSE(ManifestDocument::parse(text).hasRoot()) << broken;
        expectSame(text, "broken at " + std::to_string(broken));
    }
}

// Releases are read side by side: a release without its url stops the reading there, and what
// stands before the first such one in document order is kept, whichever thread met which first.
TEST(SplitReader, ReleasesBeforeTheFirstUnreadableOneAreKept) {
    struct Case {
        std::vector<std::size_t> unreadable;
        std::size_t kept;
    };
    for (const Case& c : {Case{{30000}, 30000}, Case{{39999, 30000, 2}, 2}, Case{{0}, 0},
                          Case{{12345, 36000}, 12345}}) {
        std::string text = "<root>";
        for (std::size_t index = 0; index < 40000; ++index) {
            const bool bad =
                std::find(c.unreadable.begin(), c.unreadable.end(), index) != c.unreadable.end();
            text += "<vantorium major=\"" + std::to_string(index % 200) +
                    "\" minor=\"0\" patch=\"" + std::to_string(index % 7) + "\"" +
                    (bad ? "" : " url=\"u" + std::to_string(index) + "\"") + "/>";
        }
        text += "</root>";
        UpdateManifest manifest;
        manifest.releases.resize(1); // appended after what was there
        EXPECT_FALSE(manifest.readReleases(ManifestDocument::parse(text), "vantorium"));
        ASSERT_EQ(manifest.releases.size(), c.kept + 1);
        for (std::size_t index = 0; index < c.kept; ++index)
            ASSERT_EQ(manifest.releases[index + 1].url, "u" + std::to_string(index));
    }
}

// The fuzz target's seeds, and every prefix of each.
TEST(SplitReader, AgreesOnTheFuzzSeeds) {
    const fs::path seeds = fs::path(test_support::sourceDir()) / "tests/fuzz/corpus/manifest";
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(seeds)) {
        const std::optional<std::string> text = version_xml::readDocumentBytes(entry.path());
        ASSERT_TRUE(text) << entry.path();
        ++count;
        for (std::size_t length = 0; length <= text->size(); ++length)
            expectSame(text->substr(0, length),
                       entry.path().string() + " cut at " + std::to_string(length));
    }
    EXPECT_GE(count, 3u);
}

} // namespace
