// Mirrors end to end: a release whose first location fails installs from the next, a
// manifest list whose first URL is down, and a keyed launcher that refuses a mirror's
// older signed manifest by its serial and takes the next location's.
#include "workflow_fixture.h"

#include "support/files.h"
#include "support/signing_keys.h"
#include "support/test_settings.h"
#include "support/text.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace fs = boost::filesystem;
using integrity_test::TestKey;
using test_support::read_file;
using test_support::write_file;

using test_support::contains;
using test_support::count;
using test_support::countOf;

namespace launcher_test {
namespace {

const std::string kZip = "tavrik-0.2.1.zip";
const std::string kSite = " site=\"" TEST_SITE "\"";

class MirrorTest : public WorkflowTest {
protected:
    // The release's zip at the site's root and in mirror2/, another zip in wrong/ (longer
    // than the entry's size), and in flipped/ the zip with one byte changed (its size, not
    // its hash).
    void publishZips() const {
        publishSoftware(kZip, "tavrik", "release 0.2.1");
        fs::create_directories(m_site + "/mirror2");
        fs::copy_file(m_site + "/" + kZip, m_site + "/mirror2/" + kZip);
        fs::create_directories(m_site + "/wrong");
        publishSoftware("wrong/" + kZip, "tavrik", "not the release, and longer than it");
        std::string flipped = read_file(m_site + "/" + kZip);
        flipped[flipped.size() / 2] ^= 0x20;
        fs::create_directories(m_site + "/flipped");
        write_file(m_site + "/flipped/" + kZip, flipped);
    }

    // A manifest whose release names `first` (a site path or a URL) and mirror2/ after it.
    void publishRelease(const std::string& first) const {
        const std::string mirror = "<mirror url=\"" + m_server->url("mirror2/" + kZip) + "\"/>";
        publishManifest("0.2.2", "launcher.zip",
                        {{"tavrik", 0, 2, 1, first, {}, digestAttributes(kZip), mirror}});
    }

    // This server's URL of `path` on 127.0.0.2, where nothing listens.
    std::string downUrl(const std::string& path) const {
        std::string url = m_server->url(path);
        url.replace(url.find("127.0.0.1"), 9, "127.0.0.2");
        return url;
    }

    long requestsOf(const std::string& path) const {
        return static_cast<long>(countOf(requestedPaths(), path));
    }

    void expectInstalled(const RunResult& run) const {
        ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
        EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "release 0.2.1");
        EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
        EXPECT_FALSE(fs::exists(inFolder(".temp/" + kZip)));
    }
};

struct FirstLocationCase {
    const char* name;
    const char* first; // the release's own location on the site; empty: a host that is down
};

class ReleaseFirstLocation : public MirrorTest,
                             public ::testing::WithParamInterface<FirstLocationCase> {};

// Whatever is wrong with the release's own location, the release installs whole from its
// mirror, asked once, and the bytes unpacked from a wrong body are not what is installed.
TEST_P(ReleaseFirstLocation, FailsAndTheMirrorInstalls) {
    const FirstLocationCase& c = GetParam();
    publishZips();
    publishRelease(*c.first ? std::string(c.first) : downUrl(kZip));
    const RunResult run = runLauncher();
    expectInstalled(run);
    EXPECT_EQ(requestsOf("/mirror2/" + kZip), 1) << run.err;
    EXPECT_TRUE(contains(run.err, "; next <" + m_server->url("mirror2/" + kZip) + ">.")) << run.err;
    EXPECT_FALSE(contains(run.err, "Error[onError]")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseFirstLocation,
    ::testing::Values(FirstLocationCase{"Down", ""},
                      FirstLocationCase{"Refuses", "_status/403/tavrik-0.2.1.zip"},
                      FirstLocationCase{"Stalls", "_stall/3000/tavrik-0.2.1.zip"},
                      FirstLocationCase{"ServesALongerZip", "wrong/tavrik-0.2.1.zip"},
                      FirstLocationCase{"ServesWrongBytes", "flipped/tavrik-0.2.1.zip"}),
    [](const ::testing::TestParamInfo<FirstLocationCase>& info) { return info.param.name; });

// Every location of a release serves bytes that fail the hash: each is asked once, the
// download fails with the mismatch and nothing is installed.
TEST_F(MirrorTest, WrongBytesEverywhereFailTheRelease) {
    publishZips();
    const std::string mirror = "<mirror url=\"" + m_server->url("flipped/" + kZip) + "\"/>";
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, "flipped/" + kZip, {}, digestAttributes(kZip), mirror}});
    const RunResult run = runLauncher();
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(requestsOf("/flipped/" + kZip), 2) << run.err;
    EXPECT_TRUE(contains(run.err, "Error[onError]: type=<2> cause: <")) << run.err;
    EXPECT_TRUE(contains(run.err, "> SHA-256 differs from the manifest's")) << run.err;
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x")));
    EXPECT_FALSE(fs::exists(inFolder("tavrik.version")));
}

// A plain http mirror without sha256 is refused as the entry's own URL would be.
TEST_F(MirrorTest, APlainHttpMirrorNeedsTheHash) {
    publishZips();
    std::string plain = m_server->url("mirror2/" + kZip);
    plain.replace(0, 5, "http");
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, kZip, {}, "", "<mirror url=\"" + plain + "\"/>"}});
    const RunResult run = runLauncher();
    EXPECT_TRUE(contains(run.err, "cause: plain http <" + plain + "> refused without sha256"))
        << run.err;
    EXPECT_EQ(requestsOf("/" + kZip), 0);
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x")));
}

// The first manifest URL is down: the second serves. Its host, having failed this run, is
// tried last for the release too: the release's mirror serves without asking it.
TEST_F(MirrorTest, AManifestListWithADeadFirstUrl) {
    installLauncher(CONSOLE_LAUNCHER_LISTED);
    publishZips();
    publishRelease(downUrl(kZip));
    const RunResult run = runLauncher();
    expectInstalled(run);
    EXPECT_EQ(requestsOf("/version_update_info.xml"), 1);
    EXPECT_EQ(requestsOf("/mirror2/" + kZip), 1);
    // One line for the manifest's dead location, none for the release's.
    EXPECT_EQ(count(run.err, "Warning[asHttpDownload]: <https://127.0.0.2:"), 1u) << run.err;
    EXPECT_TRUE(contains(run.err, "/version_update_info.xml> attempt 1 of 11: ")) << run.err;
}

class SignedMirrorTest : public MirrorTest {
protected:
    // A manifest at `serial`, signed by the test key the launcher knows, at `path`.
    void publishSignedAt(const std::string& path, int serial) {
        m_rootAttributes = " serial=\"" + std::to_string(serial) + "\"" + kSite;
        publishManifest("0.2.2", "launcher.zip",
                        {{"tavrik", 0, 2, 1, kZip, {}, digestAttributes(kZip)}});
        const std::string published = m_site + "/version_update_info.xml";
        const std::string message = read_file(published);
        fs::remove(published);
        fs::create_directories(fs::path(m_site + "/" + path).parent_path());
        write_file(m_site + "/" + path, message + TestKey(0x41).signatureLine(message) + "\n");
    }
};

// The mirror that comes first serves an older signed manifest: refused by its serial, with
// one line, and the site's manifest installs; the serial stays the highest accepted.
TEST_F(SignedMirrorTest, AnOlderManifestOnAMirrorIsRefusedBySerial) {
    installLauncher(CONSOLE_LAUNCHER_LISTED_KEYED);
    publishZips();
    write_file(inFolder("manifest.serial"), "5\n");
    publishSignedAt("mirror/version_update_info.xml", 4);
    publishSignedAt("version_update_info.xml", 6);
    const RunResult run = runLauncher();
    expectInstalled(run);
    EXPECT_TRUE(contains(run.err, "/mirror/version_update_info.xml> attempt 1 of 11: refused "
                                  "(manifest refused: the manifest's serial is lower than one "
                                  "accepted before (serial 4, accepted 5)); next <"))
        << run.err;
    EXPECT_EQ(requestsOf("/mirror/version_update_info.xml"), 1);
    EXPECT_EQ(read_file(inFolder("manifest.serial")), "6\n");
}

// Every location serves the older manifest: the manifest stage fails on the serial, nothing
// is fetched or installed, and the accepted serial is kept.
TEST_F(SignedMirrorTest, OlderManifestsEverywhereFailTheStage) {
    installLauncher(CONSOLE_LAUNCHER_LISTED_KEYED);
    publishZips();
    write_file(inFolder("manifest.serial"), "5\n");
    publishSignedAt("mirror/version_update_info.xml", 4);
    publishSignedAt("version_update_info.xml", 3);
    const RunResult run = runLauncher();
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.err, "Error[onError]: type=<0> cause: manifest refused: the "
                                  "manifest's serial is lower than one accepted before (serial "
                                  "3, accepted 5)."))
        << run.err;
    EXPECT_EQ(requestsOf("/" + kZip), 0);
    EXPECT_EQ(requestsOf("/version_update_info.xml"), 1);
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x")));
    EXPECT_FALSE(fs::exists(inFolder(".temp/version_update_info.xml")));
    EXPECT_EQ(read_file(inFolder("manifest.serial")), "5\n");
}

} // namespace
} // namespace launcher_test
