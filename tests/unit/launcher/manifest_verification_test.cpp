#include "launcher/manifest_verification.h"

#include "launcher/shown_cause.h"

#include "report/report.h"
#include "support/files.h"
#include "support/signing_keys.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

using integrity_test::TestKey;
using test_support::read_file;
using test_support::write_file;

// Lines reported through the sink since the start of the process.
std::vector<std::string>& reportedLines() {
    static std::mutex s_mutex;
    static std::vector<std::string> s_lines;
    static std::once_flag s_added;
    // The target is added once per process; a second one would store every line twice.
    std::call_once(s_added, [] {
        addReportTarget([](ReportLevel, const std::string& line) {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_lines.push_back(line);
        });
    });
    return s_lines;
}

// 2026-01-01T00:00:00Z.
constexpr std::int64_t s_now = 1767225600;

class ManifestVerification : public testing::Test {
protected:
    std::string signedManifest(const std::string& serial) const {
        return signedWith(" serial=\"" + serial + "\" site=\"linux\"");
    }
    std::string signedWith(const std::string& rootAttributes) const {
        const std::string message = integrity_test::manifestText(rootAttributes);
        return write_file(m_dir / "manifest.xml", message + m_key.signatureLine(message) + "\n");
    }
    Outcome<ManifestRefusal> verdict(const std::string& manifest,
                                     const std::string& serialFile) const {
        return readDownloadedManifest(manifest, m_keys, serialFile, m_binding).verdict;
    }
    // The refusal's line; empty when the manifest passed.
    std::string verify(const std::string& manifest, const std::string& serialFile) const {
        const Outcome<ManifestRefusal> made = verdict(manifest, serialFile);
        return made ? std::string() : made.cause();
    }

    TestKey m_key{0x41};
    std::vector<integrity::PublicKey> m_keys{m_key.publicKey};
    ManifestBinding m_binding{"linux", 0, s_now};
    test_support::TempDir m_dir;
};

TEST_F(ManifestVerification, TheSerialRisesOnlyAfterBothChecks) {
    const std::string serialFile = m_dir / "manifest.serial";
    EXPECT_EQ(verify(signedManifest("7"), serialFile), "");
    EXPECT_EQ(read_file(serialFile), "7\n");
    EXPECT_EQ(verify(signedManifest("7"), serialFile), "");
    EXPECT_EQ(verify(signedManifest("12"), serialFile), "");
    EXPECT_EQ(read_file(serialFile), "12\n");
    // A later serial under a key the launcher does not have changes nothing.
    const std::string message = integrity_test::manifestText(" serial=\"20\" site=\"linux\"");
    const std::string foreign =
        write_file(m_dir / "foreign.xml", message + TestKey(0x43).signatureLine(message) + "\n");
    EXPECT_NE(verify(foreign, serialFile), "");
    EXPECT_EQ(read_file(serialFile), "12\n");
}

// What passed is what the workflow reads: the signed bytes, parsed; a refused manifest gives
// nothing to read, and without keys the whole file is read unchecked.
TEST_F(ManifestVerification, TheDocumentIsTheCheckedBytes) {
    const std::string serialFile = m_dir / "manifest.serial";
    const ManifestRead read =
        readDownloadedManifest(signedManifest("7"), m_keys, serialFile, m_binding);
    ASSERT_TRUE(read.verdict) << read.verdict.cause();
    ASSERT_NE(read.document.rootAttribute("serial"), nullptr);
    EXPECT_STREQ(read.document.rootAttribute("serial"), "7");
    const ManifestRead older =
        readDownloadedManifest(signedManifest("6"), m_keys, serialFile, m_binding);
    ASSERT_FALSE(older.verdict);
    EXPECT_EQ(older.verdict.kind(), ManifestRefusal::OlderSerial);
    EXPECT_NE(older.verdict.cause(), "");
    EXPECT_EQ(older.document.hasRoot(), false);
    const std::string plain =
        write_file(m_dir / "plain.xml", integrity_test::manifestText(" serial=\"2\""));
    const ManifestRead unchecked = readDownloadedManifest(plain, {}, serialFile, m_binding);
    EXPECT_TRUE(unchecked.verdict) << unchecked.verdict.cause();
    EXPECT_STREQ(unchecked.document.rootAttribute("serial"), "2");
    EXPECT_EQ(read_file(serialFile), "7\n");
}

TEST_F(ManifestVerification, ASerialThatCannotBeSavedIsReportedAndTheManifestStands) {
    reportedLines();
    write_file(m_dir / "not-a-folder", "file");
    const std::string serialFile = m_dir / "not-a-folder/manifest.serial";
    EXPECT_EQ(verify(signedManifest("3"), serialFile), "");
    bool reported = false;
    for (const std::string& line : reportedLines()) {
        reported =
            reported || line.rfind("Error[onManifestDownloaded]: save <" + serialFile, 0) == 0;
    }
    EXPECT_TRUE(reported);
}

TEST_F(ManifestVerification, AManifestThatCannotBeReadFails) {
    EXPECT_NE(verify(m_dir / "missing.xml", m_dir / "manifest.serial").find("reading <"),
              std::string::npos);
    EXPECT_FALSE(boost::filesystem::exists(m_dir / "manifest.serial"));
}

// What binds a signed manifest to this launcher: its site, its expiry, a serial within 2^53
// and not below the launcher's lowest. A refusal names its check and saves nothing.
struct BindingCase {
    const char* name;
    std::string rootAttributes;
    std::uint64_t minSerial;
    std::optional<std::string> stored; // manifest.serial before
    std::string refusal;               // empty: accepted
    std::optional<std::string> after;  // manifest.serial after
};

std::ostream& operator<<(std::ostream& out, const BindingCase& c) {
    return out << c.name;
}

class ManifestBindingTest : public ManifestVerification,
                            public testing::WithParamInterface<BindingCase> {};

TEST_P(ManifestBindingTest, RefusesWhatIsNotThisLaunchersAndSavesNothingThen) {
    const BindingCase& c = GetParam();
    const std::string serialFile = m_dir / "manifest.serial";
    if (c.stored)
        write_file(serialFile, *c.stored);
    m_binding.minSerial = c.minSerial;

    const std::string refusal = verify(signedWith(c.rootAttributes), serialFile);

    if (c.refusal.empty()) {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_EQ(refusal.rfind("manifest refused: " + c.refusal, 0), 0u) << refusal;
    }
    if (c.after) {
        EXPECT_EQ(read_file(serialFile), *c.after);
    } else {
        EXPECT_FALSE(boost::filesystem::exists(serialFile));
    }
}

const std::string s_linux = " site=\"linux\"";

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestBindingTest,
    testing::Values(
        BindingCase{"OwnSite", " serial=\"9\"" + s_linux, 0, std::nullopt, "", "9\n"},
        BindingCase{
            "OtherSiteWithAHigherSerial", " serial=\"90\" site=\"windows\"", 0, std::string("9\n"),
            "the manifest is another site's (site <windows>, this launcher's <linux>)", "9\n"},
        BindingCase{"OtherSiteOnAFreshInstall", " serial=\"90\" site=\"windows\"", 0, std::nullopt,
                    "the manifest is another site's", std::nullopt},
        BindingCase{"NoSite", " serial=\"9\"", 0, std::nullopt, "the manifest names no site",
                    std::nullopt},
        BindingCase{"SerialAt2To53", " serial=\"9007199254740992\"" + s_linux, 0, std::nullopt, "",
                    "9007199254740992\n"},
        BindingCase{"SerialAbove2To53", " serial=\"9007199254740993\"" + s_linux, 0, std::nullopt,
                    "the manifest's serial is above 2^53", std::nullopt},
        BindingCase{"LargestSerial", " serial=\"18446744073709551615\"" + s_linux, 0,
                    std::string("9\n"), "the manifest's serial is above 2^53", "9\n"},
        BindingCase{"StoredSerialAbove2To53", " serial=\"9\"" + s_linux, 0,
                    std::string("18446744073709551615\n"), "the accepted serial cannot be read",
                    "18446744073709551615\n"},
        BindingCase{"NotYetExpired", " serial=\"9\" expires=\"2026-01-01T00:00:01Z\"" + s_linux, 0,
                    std::nullopt, "", "9\n"},
        BindingCase{"ExpiredNow", " serial=\"9\" expires=\"2026-01-01T00:00:00Z\"" + s_linux, 0,
                    std::nullopt, "expired at 2026-01-01T00:00:00Z", std::nullopt},
        BindingCase{"ExpiredYesterdayWithTheSameSerial",
                    " serial=\"9\" expires=\"2025-12-31T00:00:00Z\"" + s_linux, 0,
                    std::string("9\n"), "expired at 2025-12-31T00:00:00Z", "9\n"},
        BindingCase{"MalformedExpiry", " serial=\"9\" expires=\"2026-02-30T00:00:00Z\"" + s_linux,
                    0, std::nullopt, "the manifest's expiry is not of the form", std::nullopt},
        BindingCase{"FreshInstallBelowTheLaunchersLowest", " serial=\"9\"" + s_linux, 10,
                    std::nullopt,
                    "the manifest's serial is lower than one accepted before (serial 9, accepted "
                    "10 as the launcher's lowest)",
                    std::nullopt},
        BindingCase{"FreshInstallAtTheLaunchersLowest", " serial=\"10\"" + s_linux, 10,
                    std::nullopt, "", "10\n"},
        BindingCase{"StoredAboveTheLaunchersLowest", " serial=\"11\"" + s_linux, 10,
                    std::string("12\n"), "the manifest's serial is lower", "12\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each refusal that readDownloadedManifest makes carries the kind the user is shown a cause
// for; a refusal of another kind shows none.
TEST_F(ManifestVerification, EachRefusalHasItsShownCause) {
    const std::string serialFile = m_dir / "manifest.serial";
    const std::string message = integrity_test::manifestText(" serial=\"5\" site=\"linux\"");
    const std::string unsigned_ = write_file(m_dir / "unsigned.xml", message);
    const std::string foreign =
        write_file(m_dir / "foreign.xml", message + TestKey(0x43).signatureLine(message) + "\n");
    const std::string noSerial = integrity_test::manifestText(" site=\"linux\"");
    const std::string withoutSerial =
        write_file(m_dir / "no-serial.xml", noSerial + m_key.signatureLine(noSerial) + "\n");
    ASSERT_EQ(verify(signedManifest("9"), serialFile), "");
    const std::string older = signedManifest("8");
    const std::string expired = write_file(m_dir / "expired.xml", [&] {
        const std::string text = integrity_test::manifestText(
            " serial=\"11\" site=\"linux\" expires=\"2025-12-31T00:00:00Z\"");
        return text + m_key.signatureLine(text) + "\n";
    }());
    struct Case {
        std::string manifest;
        ShownCause cause;
        std::string text;
    };
    const Case cases[] = {
        {unsigned_, ShownCause::ManifestSignature, "更新信息的签名无效"},
        {foreign, ShownCause::ManifestSignature, "更新信息的签名无效"},
        {withoutSerial, ShownCause::ManifestNoSerial, "更新信息缺少序号"},
        {older, ShownCause::ManifestSerial, "更新信息比已接受的版本旧"},
        {expired, ShownCause::ManifestExpired, "更新信息已过期"},
        {m_dir / "missing.xml", ShownCause::None, ""},
    };
    for (const Case& c : cases) {
        const Outcome<ManifestRefusal> refusal = verdict(c.manifest, serialFile);
        ASSERT_FALSE(refusal) << c.manifest;
        EXPECT_NE(refusal.cause(), "") << c.manifest;
        EXPECT_EQ(manifestRefusalCause(refusal.kind()), c.cause) << refusal.cause();
        EXPECT_EQ(shownCauseText(manifestRefusalCause(refusal.kind())), c.text) << refusal.cause();
    }
    write_file(serialFile, "not a number\n");
    const Outcome<ManifestRefusal> unread = verdict(signedManifest("10"), serialFile);
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.kind(), ManifestRefusal::SerialUnread) << unread.cause();
    EXPECT_EQ(manifestRefusalCause(unread.kind()), ShownCause::ManifestSerialUnread);
    for (ManifestRefusal shownNone :
         {ManifestRefusal::Unreadable, ManifestRefusal::Site, ManifestRefusal::MalformedExpiry,
          ManifestRefusal::SerialTooHigh})
        EXPECT_EQ(manifestRefusalCause(shownNone), ShownCause::None);
}

} // namespace
