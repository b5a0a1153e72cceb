// Readers given files that are not what they expect: false, no crash, no output.
#include "version/local_version_record.h"
#include "version/update_manifest.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using test_support::TempDir;
using test_support::write_file;

struct BadFile {
    const char* name;
    std::string (*make)();
};

std::string randomBytes() {
    std::mt19937 gen(12345);
    std::string bytes(64 * 1024, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return bytes;
}

std::string truncated() {
    return "<root>\n    <launcher0.2 version=\"0.2.3\" url=\"https://h/l.zip\">\n"
           "    <vantorium major=\"0\" minor=\"2\" patch=\"1\" url=\"https://h/v.z";
}

// About 10 MiB of well-formed siblings and a long attribute, but no element
// any reader is looking for.
std::string large() {
    std::string xml = "<root><filler value=\"" + std::string(2 * 1024 * 1024, 'v') + "\"/>";
    while (xml.size() < 10 * 1024 * 1024) {
        xml += "<item a=\"1\" b=\"2\">some text</item>\n";
    }
    return xml + "</root>";
}

// The same size, cut off before the root closes.
std::string largeUnclosed() {
    std::string xml = "<root>";
    while (xml.size() < 10 * 1024 * 1024) {
        xml += "<vantorium major=\"1\" minor=\"2\" patch=\"3\" url=\"u\"/>\n";
    }
    return xml;
}

// Elements nested `depth` levels deep inside the root, beside a launcher entry.
std::string nested(int depth) {
    std::string xml = "<root><launcher0.2 version=\"0.2.3\" url=\"u\"/>";
    for (int i = 0; i < depth; ++i) {
        xml += "<a>";
    }
    for (int i = 0; i < depth; ++i) {
        xml += "</a>";
    }
    return xml + "</root>";
}

const BadFile kBadFiles[] = {
    {"Empty", [] { return std::string(); }},
    {"Blank", [] { return std::string(" \n\t "); }},
    {"RandomBytes", randomBytes},
    {"Truncated", truncated},
    {"NotXml", [] { return std::string("major=1 minor=2"); }},
    {"LargeUnclosed", largeUnclosed},
    // Deep enough to overflow the parser's recursion on a thread's stack.
    {"DeeplyNested", [] { return nested(200000); }},
};

void PrintTo(const BadFile& file, std::ostream* os) {
    *os << file.name;
}

struct Results {
    bool launcher;
    bool releases;
    bool load;
    std::string out;
    std::string err;
    UpdateManifest manifest;
    LocalVersionRecord record;
};

Results readAll(const std::string& path) {
    Results r;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    r.launcher = r.manifest.readLauncher(path, "launcher0.2");
    r.releases = r.manifest.readReleases(path, "vantorium");
    r.load = r.record.load(path);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

class BadInput : public testing::TestWithParam<BadFile> {};

TEST_P(BadInput, EveryReaderReturnsFalseSilently) {
    TempDir folder;
    const Results r = readAll(write_file(folder / "bad.xml", GetParam().make()));
    EXPECT_FALSE(r.launcher);
    EXPECT_FALSE(r.releases);
    EXPECT_FALSE(r.load);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.manifest.launcherVersion.empty());
    EXPECT_TRUE(r.manifest.releases.empty());
    EXPECT_TRUE(r.record.software.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& info) {
                             return info.param.name;
                         });

TEST(BadInputMissing, MissingFileAndFolderReturnFalseSilently) {
    TempDir folder;
    for (const std::string& path : {folder / "none.xml", folder.path()}) {
        const Results r = readAll(path);
        EXPECT_FALSE(r.launcher) << path;
        EXPECT_FALSE(r.releases) << path;
        EXPECT_FALSE(r.load) << path;
        EXPECT_EQ(r.out + r.err, "") << path;
    }
}

// Well-formed and large: only what the readers look for decides.
TEST(BadInputLarge, LargeDocumentWithoutEntriesIsReadSilently) {
    TempDir folder;
    const Results r = readAll(write_file(folder / "large.xml", large()));
    EXPECT_FALSE(r.launcher);
    EXPECT_TRUE(r.releases);
    EXPECT_TRUE(r.manifest.releases.empty());
    EXPECT_FALSE(r.load);
    EXPECT_EQ(r.out + r.err, "");
}

// Nesting that real files never reach but the parser handles is still read.
TEST(BadInputDeep, ModeratelyNestedDocumentIsRead) {
    TempDir folder;
    const Results r = readAll(write_file(folder / "nested.xml", nested(200)));
    EXPECT_TRUE(r.launcher);
    EXPECT_EQ(r.manifest.launcherVersion, "0.2.3");
    EXPECT_EQ(r.out + r.err, "");
}

} // namespace
