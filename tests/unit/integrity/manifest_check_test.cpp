// What a launcher built with keys checks on a manifest: signature under one of
// its keys (rotation with two), every byte covered, the serial not lower.

#include "integrity/manifest_check.h"
#include "support/signing_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using integrity::ManifestCheck;
using integrity::verifyManifest;
using integrity_test::TestKey;

// kOld and kNew play the two sides of a key rotation. kStranger signs but is in no launcher's key
// list.
const TestKey kOld(1), kNew(2), kStranger(3);

// Every key signs the bare message, not the signature lines added before its own, so each
// signature can be checked without the others. With no keys the message comes back unchanged,
// which is the "unsigned" row below.
std::string signedBy(const std::string& message, std::initializer_list<const TestKey*> keys) {
    std::string bytes = message;
    for (const TestKey* key : keys) {
        bytes += key->signatureLine(message) + "\n";
    }
    return bytes;
}

// One match between the signers and the launcher's keys is enough, which lets old and new
// launchers accept the same manifest during a rotation. With no keys built in, a signed manifest
// gives BadSignature; NoSignature is kept for a manifest without any signature line.
TEST(VerifyManifest, KeysAndSignersTable) {
    const std::string message = integrity_test::manifestText();
    const struct {
        const char* name;
        std::initializer_list<const TestKey*> signers;
        std::vector<integrity::PublicKey> keys;
        ManifestCheck result;
    } cases[] = {
        {"one key", {&kOld}, {kOld.publicKey}, ManifestCheck::Valid},
        {"two keys, signed by the old",
         {&kOld},
         {kOld.publicKey, kNew.publicKey},
         ManifestCheck::Valid},
        {"two keys, signed by the new",
         {&kNew},
         {kOld.publicKey, kNew.publicKey},
         ManifestCheck::Valid},
        {"signed by both, old launcher", {&kOld, &kNew}, {kOld.publicKey}, ManifestCheck::Valid},
        {"signed by both, new launcher", {&kOld, &kNew}, {kNew.publicKey}, ManifestCheck::Valid},
        {"unknown key",
         {&kStranger},
         {kOld.publicKey, kNew.publicKey},
         ManifestCheck::BadSignature},
        {"no keys built in", {&kOld}, {}, ManifestCheck::BadSignature},
        {"unsigned", {}, {kOld.publicKey}, ManifestCheck::NoSignature},
    };
    for (const auto& c : cases) {
        const std::string bytes = signedBy(message, c.signers);
        const integrity::ManifestVerification result = verifyManifest(bytes, c.keys);
        EXPECT_EQ(result.check, c.result) << c.name;
        // The message handed back must be the signed text without its signature lines, and it is
        // compared for valid manifests only.
        if (c.result == ManifestCheck::Valid) {
            EXPECT_EQ(result.message, message) << c.name;
        }
    }
}

TEST(VerifyManifest, EveryChangedByteOfTheMessageIsCaught) {
    const std::string message = integrity_test::manifestText();
    const std::string good = signedBy(message, {&kOld});
    // Without this check the loop below would also pass if nothing ever verified.
    ASSERT_EQ(verifyManifest(good, {kOld.publicKey}).check, ManifestCheck::Valid);
    for (std::size_t at = 0; at < message.size(); ++at) {
        std::string changed = good;
        // Flipping one bit always gives a different byte, for example 'a' (0x61) becomes 'A'
        // (0x41). The loop asks only for "not Valid", as the exact verdict may depend on which
        // byte was hit.
        changed[at] ^= 0x20;
        const ManifestCheck check = verifyManifest(changed, {kOld.publicKey}).check;
        ASSERT_NE(check, ManifestCheck::Valid) << "byte " << at;
    }
    // Line ends are bytes of the message too: CRLF instead of LF fails.
    std::string crlf = message;
    // The carriage return goes in before the message's last character, while the signature is
    // still the one made for the unchanged message.
    crlf.insert(crlf.size() - 1, "\r");
    EXPECT_EQ(verifyManifest(crlf + kOld.signatureLine(message) + "\n", {kOld.publicKey}).check,
              ManifestCheck::BadSignature);
}

// Every case starts from a correct signature line, so the verdict comes from the line's form,
// place or number and not from a wrong key.
TEST(VerifyManifest, SignatureLineFailuresAreNamed) {
    const std::string message = integrity_test::manifestText();
    const std::string line = kOld.signatureLine(message);
    EXPECT_EQ(verifyManifest(message + line + "x\n", {kOld.publicKey}).check,
              ManifestCheck::MalformedSignature);
    EXPECT_EQ(verifyManifest(message + line + "\n<!-- x -->\n", {kOld.publicKey}).check,
              ManifestCheck::SignatureNotLast);
    std::string many = message;
    // All seventeen lines are correct signatures by a known key, and still the count alone gets
    // the manifest refused.
    for (int i = 0; i < 17; ++i) {
        many += line + "\n";
    }
    EXPECT_EQ(verifyManifest(many, {kOld.publicKey}).check, ManifestCheck::TooManySignatures);
}

// An equal serial passes, so the manifest accepted last can be read again. The limit of 2^53
// (9007199254740992) holds even when the accepted serial is just as high, as the row with 2^64 - 1
// on both sides shows.
TEST(CheckSerial, NotLowerThanAccepted) {
    const struct {
        std::string attributes;
        std::uint64_t accepted;
        ManifestCheck result;
        std::uint64_t serial;
    } cases[] = {
        {" serial=\"3\"", 0, ManifestCheck::Valid, 3},
        {" serial=\"3\"", 3, ManifestCheck::Valid, 3},
        {" serial=\"3\"", 4, ManifestCheck::OlderSerial, 3},
        {" serial=\"9007199254740992\"", 9007199254740992u, ManifestCheck::Valid,
         9007199254740992u},
        // Above 2^53 no later publish could ever pass it: refused, whatever was accepted.
        {" serial=\"9007199254740993\"", 0, ManifestCheck::SerialTooHigh, 9007199254740993u},
        {" serial=\"18446744073709551615\"", 18446744073709551615u, ManifestCheck::SerialTooHigh,
         18446744073709551615u},
        {"", 0, ManifestCheck::NoSerial, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t serial = 0;
        EXPECT_EQ(integrity::checkSerial(
                      ManifestDocument::parse(integrity_test::manifestText(c.attributes)),
                      c.accepted, serial),
                  c.result)
            << c.attributes << " accepted " << c.accepted;
        // The serial is handed out on refusal too: 3 for the older one, the full number for one
        // too high. Without a serial it stays 0.
        EXPECT_EQ(serial, c.serial) << c.attributes;
    }
}

// Equal texts collapse in the set, so thirteen entries mean that no two of the thirteen checks
// share one. A new check has to be added to both the list and the count.
TEST(Describe, EveryCheckHasItsOwnText) {
    std::set<std::string> texts;
    for (ManifestCheck check :
         {ManifestCheck::Valid, ManifestCheck::NoSignature, ManifestCheck::MalformedSignature,
          ManifestCheck::SignatureNotLast, ManifestCheck::TooManySignatures,
          ManifestCheck::BadSignature, ManifestCheck::NoSite, ManifestCheck::OtherSite,
          ManifestCheck::NoSerial, ManifestCheck::SerialTooHigh, ManifestCheck::OlderSerial,
          ManifestCheck::MalformedExpiry, ManifestCheck::Expired}) {
        texts.insert(integrity::describe(check));
    }
    EXPECT_EQ(texts.size(), 13u);
}

TEST(UtcTime, ReadsOnlyTheOneFormAndEveryDayOfTheCalendar) {
    // The type needs a name here because the loop runs over a braced list, whose element type is
    // deduced from its items.
    struct Case {
        const char* text;
        bool read;
        std::int64_t seconds;
    };
    // 2000 is a leap year because 400 divides it, while 2100 is not. 2147483648 is 2^31, one more
    // than a signed 32-bit count can hold. The refused rows include hour 24, second 60, an offset
    // in place of Z, and a sign where a digit belongs.
    for (const Case& c :
         {Case{"1970-01-01T00:00:00Z", true, 0}, Case{"2000-02-29T12:34:56Z", true, 951827696},
          Case{"2026-01-01T00:00:00Z", true, 1767225600},
          Case{"2038-01-19T03:14:08Z", true, 2147483648},
          Case{"9999-12-31T23:59:59Z", true, 253402300799}, Case{"2100-02-29T00:00:00Z", false, 0},
          Case{"2026-02-29T00:00:00Z", false, 0}, Case{"2026-04-31T00:00:00Z", false, 0},
          Case{"2026-13-01T00:00:00Z", false, 0}, Case{"2026-01-01T24:00:00Z", false, 0},
          Case{"2026-01-01T00:60:00Z", false, 0}, Case{"2026-01-01T00:00:60Z", false, 0},
          Case{"2026-01-01 00:00:00Z", false, 0}, Case{"2026-01-01T00:00:00", false, 0},
          Case{"2026-01-01T00:00:00+00:00", false, 0}, Case{"2026-1-01T00:00:00Z", false, 0},
          Case{"+026-01-01T00:00:00Z", false, 0}, Case{"", false, 0}}) {
        std::int64_t seconds = 0;
        EXPECT_EQ(integrity::parseUtcTime(c.text, seconds), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

} // namespace
