// Manifests signed by tools/publish, checked with the launcher's integrity library:
// what the tool signs verifies, a changed byte or another key does not, the serial
// rises, and each entry's size and sha256 describe its zip.

#include "tool_process.h"

#include "integrity/archive_check.h"
#include "integrity/manifest_check.h"
#include "integrity/public_keys.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "version/update_manifest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tinyxml.h>

namespace {

using integrity::ManifestCheck;
using integrity::PublicKey;
using test_support::TempDir;
using tools_test::runPublish;

// The signed bytes of a verified manifest, parsed as the launcher parses them.
ManifestDocument signedDocument(const integrity::ManifestVerification& verified) {
    // Reads the message of the verification, not the whole file, so a serial taken from the result
    // is one the signature covers. Callers first assert that the check is Valid.
    return ManifestDocument::parse(std::string(verified.message));
}

// All publishes in a test use the same build folder, so successive manifests differ by version and
// signing keys, not by program.
class PublishSigning : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = m_temp / "build/vantorium";
        test_support::write_file(program, "#!/bin/sh\necho vantorium\n");
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    }

    // A new key file and its public key as the launcher reads LAUNCHER_PUBLIC_KEYS.
    PublicKey keygen(const std::string& name) {
        // publish() finds its keys through the same keyFile() names, so a key must be generated
        // here before a publish can sign with it.
        const std::string path = keyFile(name);
        const test_support::ProcessResult made = runPublish({"keygen", "--out", path});
        // EXPECT is used throughout because ASSERT cannot be used in a method that returns a
        // value.
        EXPECT_EQ(made.status, 0) << made.output;
        const test_support::ProcessResult shown = runPublish({"public-key", "--key", path});
        EXPECT_EQ(shown.status, 0) << shown.output;
        std::vector<PublicKey> keys;
        // Only the first 64 characters are parsed, which leaves out the line end after the key.
        // substr accepts a shorter output too, so a failed command ends in a failed check, not an
        // exception.
        EXPECT_TRUE(integrity::parsePublicKeys(shown.output.substr(0, 64), keys)) << shown.output;
        EXPECT_NE(made.output.find(shown.output), std::string::npos) << made.output;
        // The failed checks above do not stop the method, so an empty list has to be handled
        // before keys[0].
        return keys.empty() ? PublicKey{} : keys[0];
    }

    void publish(const std::string& version, const std::vector<std::string>& keyNames) {
        std::vector<std::string> args{"software",    "--site",
                                      site(),        "--key",
                                      "vantorium",   "--version=" + version,
                                      "--from",      m_temp / "build",
                                      "--base-url",  "https://127.0.0.1:8443/",
                                      "--site-name", "linux"};
        // One --sign option per name; an empty list publishes a manifest without a signature.
        for (const std::string& name : keyNames) {
            args.push_back("--sign=" + keyFile(name));
        }
        const test_support::ProcessResult result = runPublish(args);
        ASSERT_EQ(result.status, 0) << result.output;
    }

    std::string keyFile(const std::string& name) const { return m_temp / (name + ".key"); }
    std::string site() const { return m_temp / "site"; }
    std::string manifestPath() const { return m_temp / "site/version_update_info.xml"; }
    std::string manifest() const { return test_support::read_file(manifestPath()); }

    TempDir m_temp{"tools-signing"};
};

TEST_F(PublishSigning, WhatTheToolSignsVerifiesAndAChangedByteDoesNot) {
    const PublicKey key = keygen("vendor");
    ASSERT_NO_FATAL_FAILURE(publish("0.2.4", {"vendor"}));
    const std::string bytes = manifest();

    const integrity::ManifestVerification good = integrity::verifyManifest(bytes, {key});
    ASSERT_EQ(good.check, ManifestCheck::Valid) << integrity::describe(good.check);
    std::uint64_t serial = 0;
    // The 0 is the lowest serial accepted, and `serial` receives the one found in the document.
    // The first publish into an empty site gives 1.
    EXPECT_EQ(integrity::checkSerial(signedDocument(good), 0, serial), ManifestCheck::Valid);
    EXPECT_EQ(serial, 1u);

    // The launcher's own reader reads the signed file as before.
    UpdateManifest read;
    ASSERT_TRUE(read.readReleases(manifestPath(), "vantorium"));
    ASSERT_EQ(read.releases.size(), 1u);
    EXPECT_EQ(read.releases[0].version.patch, 4);

    std::string changed = bytes;
    const std::size_t patch = changed.find("patch=\"4\"");
    ASSERT_NE(patch, std::string::npos);
    // The text patch=" is 7 characters long, so this index is the digit itself. Swapping one digit
    // keeps the length and the XML valid, which leaves the signature as the only thing that can
    // object.
    changed[patch + 7] = '5';
    EXPECT_EQ(integrity::verifyManifest(changed, {key}).check, ManifestCheck::BadSignature);
    // A well-formed key that did not sign gives the same result as changed bytes, not NoSignature,
    // because a signature is present.
    EXPECT_EQ(integrity::verifyManifest(bytes, {keygen("stranger")}).check,
              ManifestCheck::BadSignature);
}

TEST_F(PublishSigning, EntriesDescribeTheirZip) {
    // Published without keys: size and sha256 must be there whether or not the manifest is signed.
    ASSERT_NO_FATAL_FAILURE(publish("0.2.4", {}));
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(manifestPath().c_str()));
    const TiXmlElement* entry = doc.FirstChildElement("root")->FirstChildElement("vantorium");
    ASSERT_NE(entry, nullptr);
    const std::string zip = test_support::read_file(m_temp / "site/vantorium-0.2.4.zip");
    // Attribute() returns null for a missing attribute, so both are asserted before they are
    // passed on.
    ASSERT_NE(entry->Attribute("size"), nullptr);
    ASSERT_NE(entry->Attribute("sha256"), nullptr);
    integrity::ArchiveDigest digest;
    ASSERT_TRUE(integrity::parseArchiveDigest(entry->Attribute("size"), entry->Attribute("sha256"),
                                              digest));
    integrity::ArchiveCheck check(digest);
    // Feeds the zip in pieces, as a download would arrive. The last piece may be shorter: 250
    // bytes go in as 100, 100 and 50, and std::min keeps the read inside the buffer.
    for (std::size_t at = 0; at < zip.size(); at += 100) {
        check.update(zip.data() + at, std::min<std::size_t>(100, zip.size() - at));
    }
    EXPECT_TRUE(check.matches());
    EXPECT_EQ(digest.size, zip.size());
    EXPECT_EQ(integrity::verifyManifest(manifest(), {}).check, ManifestCheck::NoSignature);
}

// Plays a key change: one release signed with the old key, then one signed with both, so launchers
// that know either key accept the newer manifest.
TEST_F(PublishSigning, RotationAndRisingSerial) {
    const PublicKey oldKey = keygen("old");
    const PublicKey newKey = keygen("new");
    ASSERT_NO_FATAL_FAILURE(publish("0.2.4", {"old"}));
    ASSERT_NO_FATAL_FAILURE(publish("0.2.5", {"old", "new"}));
    const std::string bytes = manifest();
    // The third list names the new key first, the reverse of the signing order, so the result must
    // not depend on the order of the keys.
    for (const std::vector<PublicKey>& keys :
         {std::vector<PublicKey>{oldKey}, std::vector<PublicKey>{newKey},
          std::vector<PublicKey>{newKey, oldKey}}) {
        const integrity::ManifestVerification result = integrity::verifyManifest(bytes, keys);
        ASSERT_EQ(result.check, ManifestCheck::Valid) << keys.size();
        std::uint64_t serial = 0;
        // The second publish raised the serial from 1 to 2. A lowest serial of 2 still accepts it,
        // so reading the same manifest again is no error, while 3 makes it an older one.
        EXPECT_EQ(integrity::checkSerial(signedDocument(result), 2, serial), ManifestCheck::Valid);
        EXPECT_EQ(serial, 2u);
        EXPECT_EQ(integrity::checkSerial(signedDocument(result), 3, serial),
                  ManifestCheck::OlderSerial);
    }
}

} // namespace
