#include "launcher/manifest_verification.h"

#include "launcher/shown_cause.h"

#include "report/report.h"
#include "support/files.h"
#include "support/signing_keys.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using integrity_test::TestKey;
using test_support::read_file;
using test_support::write_file;

// Lines reported through the sink since the start of the process.
std::vector<std::string>& reportedLines() {
    static std::mutex s_mutex;
    static std::vector<std::string> s_lines;
    static std::once_flag s_added;
    std::call_once(s_added, [] {
        addReportTarget([](ReportLevel, const std::string& line) {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_lines.push_back(line);
        });
    });
    return s_lines;
}

class ManifestVerification : public testing::Test {
protected:
    std::string signedManifest(const std::string& serial) const {
        const std::string message = integrity_test::manifestText(" serial=\"" + serial + "\"");
        return write_file(m_dir / "manifest.xml", message + m_key.signatureLine(message) + "\n");
    }

    TestKey m_key{0x41};
    std::vector<integrity::PublicKey> m_keys{m_key.publicKey};
    test_support::TempDir m_dir;
};

TEST_F(ManifestVerification, TheSerialRisesOnlyAfterBothChecks) {
    const std::string serialFile = m_dir / "manifest.serial";
    EXPECT_EQ(verifyDownloadedManifest(signedManifest("7"), m_keys, serialFile), "");
    EXPECT_EQ(read_file(serialFile), "7\n");
    EXPECT_EQ(verifyDownloadedManifest(signedManifest("7"), m_keys, serialFile), "");
    EXPECT_EQ(verifyDownloadedManifest(signedManifest("12"), m_keys, serialFile), "");
    EXPECT_EQ(read_file(serialFile), "12\n");
    // A later serial under a key the launcher does not have changes nothing.
    const std::string message = integrity_test::manifestText(" serial=\"20\"");
    const std::string foreign =
        write_file(m_dir / "foreign.xml", message + TestKey(0x43).signatureLine(message) + "\n");
    EXPECT_NE(verifyDownloadedManifest(foreign, m_keys, serialFile), "");
    EXPECT_EQ(read_file(serialFile), "12\n");
}

TEST_F(ManifestVerification, ASerialThatCannotBeSavedIsReportedAndTheManifestStands) {
    reportedLines();
    write_file(m_dir / "not-a-folder", "file");
    const std::string serialFile = m_dir / "not-a-folder/manifest.serial";
    EXPECT_EQ(verifyDownloadedManifest(signedManifest("3"), m_keys, serialFile), "");
    bool reported = false;
    for (const std::string& line : reportedLines()) {
        reported =
            reported || line.rfind("Error[onManifestDownloaded]: save <" + serialFile, 0) == 0;
    }
    EXPECT_TRUE(reported);
}

TEST_F(ManifestVerification, AManifestThatCannotBeReadFails) {
    EXPECT_NE(verifyDownloadedManifest(m_dir / "missing.xml", m_keys, m_dir / "manifest.serial")
                  .find("reading <"),
              std::string::npos);
    EXPECT_FALSE(boost::filesystem::exists(m_dir / "manifest.serial"));
}

// Each refusal that verifyDownloadedManifest writes is read back as the cause the user is
// shown; a refusal of another kind shows none.
TEST_F(ManifestVerification, EachRefusalHasItsShownCause) {
    const std::string serialFile = m_dir / "manifest.serial";
    const std::string message = integrity_test::manifestText(" serial=\"5\"");
    const std::string unsigned_ = write_file(m_dir / "unsigned.xml", message);
    const std::string foreign =
        write_file(m_dir / "foreign.xml", message + TestKey(0x43).signatureLine(message) + "\n");
    const std::string noSerial = integrity_test::manifestText("");
    const std::string withoutSerial =
        write_file(m_dir / "no-serial.xml", noSerial + m_key.signatureLine(noSerial) + "\n");
    ASSERT_EQ(verifyDownloadedManifest(signedManifest("9"), m_keys, serialFile), "");
    const std::string older = signedManifest("8");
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
        {m_dir / "missing.xml", ShownCause::None, ""},
    };
    for (const Case& c : cases) {
        const std::string refusal = verifyDownloadedManifest(c.manifest, m_keys, serialFile);
        ASSERT_NE(refusal, "") << c.manifest;
        EXPECT_EQ(manifestRefusalCause(refusal), c.cause) << refusal;
        EXPECT_EQ(shownCauseText(manifestRefusalCause(refusal)), c.text) << refusal;
    }
    write_file(serialFile, "not a number\n");
    const std::string unread = verifyDownloadedManifest(signedManifest("10"), m_keys, serialFile);
    EXPECT_EQ(manifestRefusalCause(unread), ShownCause::ManifestSerialUnread) << unread;
    EXPECT_EQ(manifestRefusalCause("something else failed"), ShownCause::None);
}

} // namespace
