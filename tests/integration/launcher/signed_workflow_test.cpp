// Launchers built with and without public keys against a real HTTPS site: the
// manifest's signature and serial, the archives' size and SHA-256, and plain
// http archive addresses. On every failure nothing is installed or started.
#include "workflow_fixture.h"

#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/host_process.h"
#include "support/signing_keys.h"
#include "support/test_settings.h"
#include "support/text.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace fs = boost::filesystem;
using integrity_test::TestKey;
using test_support::contains;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

const std::string kManifest = "version_update_info.xml";
const std::string kZip = "tavrik-0.2.1.zip";
// The site the keyed launchers are built for (LAUNCHER_SITE).
const std::string kSite = " site=\"" TEST_SITE "\"";

// The cause may be just the start of the real one, since callers search for this text as a
// substring. With an empty cause only the prefix is left, such as "Error[onError]: type=<2> cause:
// ", which hasCause uses to find the line.
std::string causeLine(int stage, const std::string& cause) {
    return "Error[onError]: type=<" + std::to_string(stage) + "> cause: " + cause;
}

// Whether `err` holds the stage's cause line and it mentions `part`.
bool hasCause(const std::string& err, int stage, const std::string& part) {
    // Takes the stage's first cause line; a later one for the same stage is not looked at.
    const std::size_t line = err.find(causeLine(stage, ""));
    if (line == std::string::npos) {
        return false;
    }
    // Cutting at the line end keeps `part` from matching in some later message. If no newline
    // follows, npos - line is still larger than the rest of the text, and substr stops at the end.
    const std::string text = err.substr(line, err.find('\n', line) - line);
    return contains(text, part);
}

class SignedWorkflowTest : public WorkflowTest {
protected:
    // The site's software zip (made when missing), and a manifest naming it with `zipAttributes`
    // (its true digest unless given) at serial `serial`, signed by `signers`.
    void publishSigned(const std::vector<std::uint8_t>& signers,
                       const std::string& serial = " serial=\"5\"",
                       std::optional<std::string> zipAttributes = std::nullopt) {
        if (!fs::exists(m_site + "/" + kZip)) {
            publishSoftware(kZip, "tavrik", "signed release");
        }
        // A case that names a site of its own keeps it.
        m_rootAttributes = contains(serial, " site=") ? serial : serial + kSite;
        publishManifest(
            "0.2.2", "launcher.zip",
            {{"tavrik", 0, 2, 1, kZip, {}, zipAttributes.value_or(digestAttributes(kZip))}});
        sign(signers);
    }

    // Appends one signature line per key to the site's manifest.
    void sign(const std::vector<std::uint8_t>& signers) const {
        const std::string path = m_site + "/" + kManifest;
        // Read once before anything is appended, so each signature covers the bare manifest and
        // not the signature lines of the keys before it. With no signers the file is written back
        // unchanged.
        const std::string message = read_file(path);
        std::string signedFile = message;
        for (std::uint8_t seed : signers) {
            signedFile += TestKey(seed).signatureLine(message) + "\n";
        }
        write_file(path, signedFile);
    }

    void expectInstalled(const RunResult& run) {
        // Failed runs are expected to end with 255 too, so the status alone says nothing about
        // success; the checks below decide.
        EXPECT_EQ(run.status, 255);
        // A failed ASSERT leaves only this helper, not the calling test, which carries on with its
        // own checks.
        ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
        EXPECT_EQ(read_file(inFolder("tavrik-0.2.x/data/payload.txt")), "signed release");
        EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
    }

    // The run failed at `stage` with `cause`, and left nothing of the release behind.
    void expectNothingInstalled(const RunResult& run, int stage, const std::string& data,
                                const std::string& cause) {
        EXPECT_EQ(run.status, 255);
        // An empty `cause` is found in any text, so then only the presence of the stage's cause
        // line is required.
        EXPECT_TRUE(hasCause(run.err, stage, cause)) << run.err;
        // The closing ">\n" pins the whole data field: stage 2 with "0.2.1" needs "Error: type=<2>
        // data=<0.2.1>\n", and stage 0 with no data needs "data=<>".
        EXPECT_TRUE(
            contains(run.err, "Error: type=<" + std::to_string(stage) + "> data=<" + data + ">\n"))
            << run.err;
        EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x")));
        EXPECT_FALSE(fs::exists(inFolder("tavrik.version")));
        // The downloads must be gone as well, including the manifest when it was accepted and only
        // the archive failed.
        EXPECT_FALSE(fs::exists(inFolder(".temp/" + kZip)));
        EXPECT_FALSE(fs::exists(inFolder(".temp/" + kManifest)));
    }

    // Tells a refusal made before the download from a failure found in the downloaded bytes.
    bool zipRequested() const {
        const std::vector<std::string> paths = requestedPaths();
        return std::find(paths.begin(), paths.end(), "/" + kZip) != paths.end();
    }

    // The site's URL of `name` over plain http (the test server answers both on one port).
    std::string plainUrl(const std::string& name) const {
        return "http://" + m_server->url(name).substr(std::string("https://").size());
    }
};

// Ties the seeds used for signing to the key constants of the build. If the two drift apart, the
// signed tests fail with signature errors, and this test shows the reason.
TEST_F(SignedWorkflowTest, TheTestKeysAreTheOnesTheLaunchersAreBuiltWith) {
    EXPECT_EQ(integrity::toHex(TestKey(0x41).publicKey), TEST_KEY_41);
    EXPECT_EQ(integrity::toHex(TestKey(0x42).publicKey), TEST_KEY_42);
}

TEST_F(SignedWorkflowTest, GoodSignedManifestInstallsAndKeepsItsSerial) {
    installLauncher(CONSOLE_LAUNCHER_KEYED);
    publishSigned({0x41});
    expectInstalled(runLauncher());
    // The stored form is the decimal number and a newline, the same form ManifestRefused writes as
    // "9\n" to stand for an earlier acceptance.
    EXPECT_EQ(read_file(inFolder("manifest.serial")), "5\n");

    // The same serial again is no rollback: the installed release starts.
    fs::remove(inFolder("tavrik-0.2.x/started"));
    // The first run's marker is gone, so a new one can only come from this second start.
    const RunResult again = runLauncher();
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << again.out << again.err;
    EXPECT_EQ(read_file(inFolder("manifest.serial")), "5\n");
}

// A launcher accepts a manifest when any one signature verifies under any one of its keys.
struct RotationCase {
    const char* name;
    std::string launcher;
    // sign() appends the signatures in this order. {0x42, 0x41} therefore puts the signature of
    // 0x41, the key built into the keyed launcher, second, so a check that gave up after the first
    // line would fail.
    std::vector<std::uint8_t> signers;
};

class KeyRotation : public SignedWorkflowTest,
                    public ::testing::WithParamInterface<RotationCase> {};

TEST_P(KeyRotation, EitherKeyIsAccepted) {
    installLauncher(GetParam().launcher);
    publishSigned(GetParam().signers);
    expectInstalled(runLauncher());
}

// The launcher with two keys gets one signature at a time, once from each key; the launcher with
// one key gets both signatures.
INSTANTIATE_TEST_SUITE_P(
    Variables, KeyRotation,
    ::testing::Values(RotationCase{"TwoKeysOldSignature", CONSOLE_LAUNCHER_ROTATED, {0x41}},
                      RotationCase{"TwoKeysNewSignature", CONSOLE_LAUNCHER_ROTATED, {0x42}},
                      RotationCase{"OldKeySignedByBoth", CONSOLE_LAUNCHER_KEYED, {0x42, 0x41}}),
    [](const auto& info) { return std::string(info.param.name); });

// A keyed launcher refuses the manifest at stage 0, before any archive is fetched,
// and keeps the serial it had.
struct ManifestCase {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // Empty leaves the manifest without a signature line.
    std::vector<std::uint8_t> signers;
    std::string serial;                      // the root's attribute
    bool changeAByte;                        // after signing
    // nullopt means the file is absent before the run, and then it must still be absent
    // afterwards.
    std::optional<std::string> storedSerial; // manifest.serial before the run
    // The text after "manifest refused: ". It may stop early, as for the unreadable serial file,
    // where a path follows.
    std::string cause;
};

class ManifestRefused : public SignedWorkflowTest,
                        public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestRefused, NothingIsFetchedInstalledOrStarted) {
    const ManifestCase& c = GetParam();
    installLauncher(CONSOLE_LAUNCHER_KEYED);
    if (c.storedSerial) {
        write_file(inFolder("manifest.serial"), *c.storedSerial);
    }
    publishSigned(c.signers, c.serial);
    if (c.changeAByte) {
        std::string text = read_file(m_site + "/" + kManifest);
        // Swapping one indenting space for a tab keeps the file's length and the meaning of the
        // XML, so only a check over the exact bytes can notice it.
        const std::size_t at = text.find("  <tavrik");
        // Without a match `at` would be npos, and the write below would fall outside the string.
        ASSERT_NE(at, std::string::npos);
        text[at] = '\t';
        write_file(m_site + "/" + kManifest, text);
    }

    const RunResult run = runLauncher();

    expectNothingInstalled(run, 0, "", "manifest refused: " + c.cause);
    // The whole list is compared: one request for the manifest, no second try and no archive.
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/" + kManifest});
    if (c.storedSerial) {
        // A refused manifest must neither raise the stored serial nor repair a file that could not
        // be read: "five\n" stays as it is.
        EXPECT_EQ(read_file(inFolder("manifest.serial")), *c.storedSerial);
    } else {
        EXPECT_FALSE(fs::exists(inFolder("manifest.serial")));
    }
}

const char* const kBadSignature = "no signature verifies under the built-in keys";

INSTANTIATE_TEST_SUITE_P(
    Variables, ManifestRefused,
    ::testing::Values(
        ManifestCase{"OneByteChanged", {0x41}, " serial=\"5\"", true, std::nullopt, kBadSignature},
        ManifestCase{"UnknownKey", {0x43}, " serial=\"5\"", false, std::nullopt, kBadSignature},
        ManifestCase{"MissingSignature",
                     {},
                     " serial=\"5\"",
                     false,
                     std::nullopt,
                     "the manifest carries no signature"},
        ManifestCase{"LowerSerial",
                     {0x41},
                     " serial=\"5\"",
                     false,
                     std::string("9\n"),
                     "the manifest's serial is lower than one accepted before (serial 5, "
                     "accepted 9)"},
        ManifestCase{"NoSerial", {0x41}, "", false, std::nullopt, "the manifest carries no serial"},
        // Another site signed with the same key, at a higher serial: refused before its
        // serial is kept, so the real site's manifest still passes later.
        ManifestCase{"AnotherSitesHigherSerial",
                     {0x41},
                     " serial=\"90\" site=\"another-platform\"",
                     false,
                     std::string("5\n"),
                     "the manifest is another site's (site <another-platform>, this launcher's <" +
                         std::string(TEST_SITE) + ">)"},
        ManifestCase{"SerialAbove2To53",
                     {0x41},
                     " serial=\"18446744073709551615\"",
                     false,
                     std::nullopt,
                     "the manifest's serial is above 2^53"},
        // Yesterday's manifest replayed with the serial already accepted.
        ManifestCase{"Expired",
                     {0x41},
                     " serial=\"5\" expires=\"2020-01-01T00:00:00Z\"",
                     false,
                     std::string("5\n"),
                     "expired at 2020-01-01T00:00:00Z"},
        ManifestCase{"UnreadableSerialFile",
                     {0x41},
                     " serial=\"5\"",
                     false,
                     std::string("five\n"),
                     "the accepted serial cannot be read from <"}),
    [](const auto& info) { return std::string(info.param.name); });

// After a signed manifest passed, a zip that is not the one its entry describes
// fails stage 2: the file is removed and nothing is unpacked or recorded.
struct ArchiveCase {
    const char* name;
    // The entry's attributes from the zip's true size and hex digest.
    std::string (*attributes)(std::size_t size, const std::string& sha256);
    // May be empty, when only a failure at stage 2 is required and not its wording.
    std::string cause;
    // False where the entry itself is refused before any request, true where the body had to
    // arrive for the mismatch to show.
    bool fetched;
};

class ArchiveRefused : public SignedWorkflowTest,
                       public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveRefused, TheStageFailsAndLeavesNothing) {
    const ArchiveCase& c = GetParam();
    installLauncher(CONSOLE_LAUNCHER_KEYED);
    // Published ahead of publishSigned, because the case's attributes are worked out from the
    // finished zip's size and digest.
    publishSoftware(kZip, "tavrik", "signed release");
    const std::string zip = read_file(m_site + "/" + kZip);
    const std::string digest = integrity::toHex(integrity::sha256(zip));
    publishSigned({0x41}, " serial=\"5\"", c.attributes(zip.size(), digest));

    const RunResult run = runLauncher();

    expectNothingInstalled(run, 2, "0.2.1", c.cause);
    EXPECT_EQ(zipRequested(), c.fetched);
    // The serial is recorded although the release failed: accepting the manifest comes before the
    // archive stage and is not undone by it.
    EXPECT_EQ(read_file(inFolder("manifest.serial")), "5\n");
}

// The leading space lets the result stand directly behind other attributes: size 10 and digest
// "ab" give ` size="10" sha256="ab"`.
std::string attributes(std::size_t size, const std::string& sha256) {
    return " size=\"" + std::to_string(size) + "\" sha256=\"" + sha256 + "\"";
}

// Changes one hex digit and keeps length and lower case, so the digest is well formed but wrong. A
// '0' becomes '1' and any other digit becomes '0', so the result always differs. The input needs
// at least eleven characters.
std::string otherDigest(const std::string& sha256) {
    std::string other = sha256;
    other[10] = other[10] == '0' ? '1' : '0';
    return other;
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ArchiveRefused,
    ::testing::Values(ArchiveCase{"NoDigest",
                                  [](std::size_t, const std::string&) { return std::string(); },
                                  "the entry of <", false},
                      ArchiveCase{"BytesDifferFromSha256",
                                  [](std::size_t size, const std::string& sha256) {
                                      return attributes(size, otherDigest(sha256));
                                  },
                                  "SHA-256 differs from the manifest's", true},
                      ArchiveCase{"SizeLarger",
                                  [](std::size_t size, const std::string& sha256) {
                                      // The hash is the true one, so only the size, one byte more
                                      // than the zip has, can fail this case.
                                      return attributes(size + 1, sha256);
                                  },
                                  "differs from the manifest's", true},
                      // A body longer than the entry's size ends each attempt as it arrives.
                      ArchiveCase{"SizeSmaller",
                                  [](std::size_t size, const std::string& sha256) {
                                      return attributes(size - 1, sha256);
                                  },
                                  "", true},
                      ArchiveCase{"UpperCaseSha256",
                                  [](std::size_t size, const std::string& sha256) {
                                      // The value is the right digest in another spelling, so the
                                      // refusal concerns its form and comes before the download.
                                      std::string upper = sha256;
                                      std::transform(upper.begin(), upper.end(), upper.begin(),
                                                     ::toupper);
                                      return attributes(size, upper);
                                  },
                                  "has a malformed size or sha256", false},
                      ArchiveCase{"SizeWithoutSha256",
                                  [](std::size_t size, const std::string&) {
                                      // A size alone counts as malformed, while an entry with
                                      // neither attribute fails with the other message, seen in
                                      // NoDigest.
                                      return " size=\"" + std::to_string(size) + "\"";
                                  },
                                  "has a malformed size or sha256", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A launcher without keys reads any manifest as before, checks size and sha256
// where given and fetches plain http archives only with a hash.
struct UnkeyedCase {
    const char* name;
    bool plainHttp;
    bool digest;
    // Takes precedence over `digest`: the attributes are then rebuilt with the true size and an
    // altered hash.
    bool wrongDigest;
    bool signedManifest;
    std::string cause; // empty: installed
};

class UnkeyedLauncher : public SignedWorkflowTest,
                        public ::testing::WithParamInterface<UnkeyedCase> {};

TEST_P(UnkeyedLauncher, ChecksWhatIsGiven) {
    const UnkeyedCase& c = GetParam();
    // No installLauncher call comes before this, so the run uses the launcher the fixture
    // provides.
    publishSoftware(kZip, "tavrik", "signed release");
    std::string zipAttributes = c.digest ? digestAttributes(kZip) : std::string();
    if (c.wrongDigest) {
        const std::string zip = read_file(m_site + "/" + kZip);
        zipAttributes =
            attributes(zip.size(), otherDigest(integrity::toHex(integrity::sha256(zip))));
    }
    // Called directly, since publishSigned would add a serial and signatures. The entry holds
    // either a full http address or the bare file name.
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, c.plainHttp ? plainUrl(kZip) : kZip, {}, zipAttributes}});
    // The signature line follows the manifest's own text, and a launcher without keys must still
    // read the file.
    if (c.signedManifest) {
        sign({0x41});
    }

    const RunResult run = runLauncher();

    if (c.cause.empty()) {
        expectInstalled(run);
        EXPECT_TRUE(zipRequested());
    } else {
        expectNothingInstalled(run, 2, "0.2.1", c.cause);
        // Among the failing cases only the wrong hash needs the bytes; plain http without a hash
        // is refused with no request for the zip.
        EXPECT_EQ(zipRequested(), c.wrongDigest);
    }
    EXPECT_FALSE(fs::exists(inFolder("manifest.serial")));
}

INSTANTIATE_TEST_SUITE_P(
    Variables, UnkeyedLauncher,
    ::testing::Values(UnkeyedCase{"PlainHttpWithoutHashIsRefused", true, false, false, false,
                                  "plain http <http://127.0.0.1:"},
                      UnkeyedCase{"PlainHttpWithHashInstalls", true, true, false, false, ""},
                      UnkeyedCase{"WrongHashFails", false, true, true, false,
                                  "SHA-256 differs from the manifest's"},
                      UnkeyedCase{"SignedManifestReadsAsBefore", false, false, false, true, ""},
                      UnkeyedCase{"HttpsWithoutHashInstalls", false, false, false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A launcher zip that is not the manifest's fails stage 1 before the hand-over:
// no "unziper" copy, the running launcher stays.
TEST_F(SignedWorkflowTest, BadLauncherZipNeverReachesTheHandOver) {
    installLauncher(CONSOLE_LAUNCHER_KEYED);
    test_support::ZipBuilder()
        .unixFile(exe("launcher"), read_file(CONSOLE_LAUNCHER_0_2_3), 0755)
        .write(m_site + "/launcher-0.2.3.zip");
    const std::string zip = read_file(m_site + "/launcher-0.2.3.zip");
    m_launcherAttributes =
        attributes(zip.size(), otherDigest(integrity::toHex(integrity::sha256(zip))));
    m_rootAttributes = " serial=\"5\"" + kSite;
    publishManifest("0.2.3", "launcher-0.2.3.zip", {});
    sign({0x41});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(
        run.err, causeLine(1, "<" + inFolder(".temp/launcher-0.2.3.zip") + "> SHA-256 differs")))
        << run.err;
    EXPECT_TRUE(contains(run.err, "Error: type=<1> data=<0.2.3>\n")) << run.err;
    EXPECT_FALSE(fs::exists(inFolder("unziper")));
    EXPECT_FALSE(fs::exists(inFolder(".temp/launcher-0.2.3.zip")));
    EXPECT_EQ(read_file(inFolder(exe("launcher"))), read_file(CONSOLE_LAUNCHER_KEYED));
}

// With the launcher zip's true digest the hand-over runs and the new launcher installs.
TEST_F(SignedWorkflowTest, CheckedLauncherZipIsHandedOver) {
    installLauncher(CONSOLE_LAUNCHER_KEYED);
    test_support::ZipBuilder()
        .unixFile(exe("launcher"), read_file(CONSOLE_LAUNCHER_0_2_3), 0755)
        .write(m_site + "/launcher-0.2.3.zip");
    publishSoftware(kZip, "tavrik", "signed release");
    m_launcherAttributes = digestAttributes("launcher-0.2.3.zip");
    m_rootAttributes = " serial=\"5\"" + kSite;
    publishManifest("0.2.3", "launcher-0.2.3.zip",
                    {{"tavrik", 0, 2, 1, kZip, {}, digestAttributes(kZip)}});
    sign({0x41});

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.out << run.err;
    EXPECT_EQ(read_file(inFolder(exe("launcher"))), read_file(CONSOLE_LAUNCHER_0_2_3));
    EXPECT_EQ(read_file(inFolder("manifest.serial")), "5\n");
}

// The release tool's signed site read by a keyed launcher: the tool signs with the
// private key of TestKey(0x41), the launcher's built-in key.
TEST_F(SignedWorkflowTest, SiteSignedByTheReleaseToolInstalls) {
    installLauncher(CONSOLE_LAUNCHER_KEYED);
    const std::string key = m_root / "vendor.key";
    write_file(key, integrity_test::privateKeyPem(0x41));
    ASSERT_EQ(chmod(key.c_str(), 0600), 0);
    const std::string build = m_root / "build-tavrik";
    write_file(build + "/" + exe("tavrik"), stubProgram());
    ASSERT_EQ(chmod((build + "/" + exe("tavrik")).c_str(), 0755), 0);
    write_file(build + "/data/payload.txt", "signed release");
    const std::string install = m_root / "launcher-install";
    write_file(install + "/" + exe("launcher"), read_file(CONSOLE_LAUNCHER_KEYED));
    ASSERT_EQ(chmod((install + "/" + exe("launcher")).c_str(), 0755), 0);
    // Shipped as `cmake --install` lays it out: without debug sections (the host's strip
    // reads the Windows build's PE files too).
    const test_support::ProcessResult stripped = test_support::runHostProgram(
        {"strip", "--strip-all", test_support::hostPath(install + "/" + exe("launcher"))});
    ASSERT_EQ(stripped.status, 0) << stripped.output;
    write_file(install + "/resources/fonts/msyh.ttf", "font");
    const std::string tool = test_support::sourceDir() + "/tools/publish";
    for (const std::vector<std::string>& publish :
         {std::vector<std::string>{"launcher", "--key", LAUNCHER_KEY, "--version", "0.2.2",
                                   "--from", install},
          std::vector<std::string>{"software", "--key", "tavrik", "--known-keys", "tavrik",
                                   "--version", "0.2.1", "--from", build}}) {
        std::vector<std::string> argv{"python3", "-B", test_support::hostPath(tool)};
        argv.insert(argv.end(), publish.begin(), publish.end());
        argv.back() = test_support::hostPath(argv.back()); // the --from folder
        argv.insert(argv.end(), {"--site", test_support::hostPath(m_site), "--base-url",
                                 m_server->url(""), "--sign", test_support::hostPath(key),
                                 "--site-name", TEST_SITE, "--expires", "2"});
        const test_support::ProcessResult result = test_support::runHostProgram(argv);
        ASSERT_EQ(result.status, 0) << result.output;
    }

    expectInstalled(runLauncher());
    EXPECT_EQ(read_file(inFolder("manifest.serial")), "2\n");
}

} // namespace
} // namespace launcher_test
