#include "support/signing_keys.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace integrity_test {

TestKey::TestKey(std::uint8_t seed) {
    if (sodium_init() < 0) {
        throw std::runtime_error("sodium_init failed");
    }
    std::array<unsigned char, crypto_sign_SEEDBYTES> bytes;
    bytes.fill(seed);
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), bytes.data());
}

integrity::Signature TestKey::sign(const std::string& message) const {
    integrity::Signature signature;
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secretKey.data());
    return signature;
}

std::string TestKey::signatureLine(const std::string& message) const {
    return integrity_test::signatureLine(sign(message));
}

std::string signatureLine(const integrity::Signature& signature) {
    char base64[sodium_base64_ENCODED_LEN(64, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, signature.data(), signature.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return std::string("<!--ed25519:") + base64 + "-->";
}

std::string privateKeyPem(std::uint8_t seed) {
    // PKCS#8 of an Ed25519 key (RFC 8410) is a fixed 16-byte prefix and the 32-byte seed.
    std::array<unsigned char, 48> der = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                         0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    std::fill(der.begin() + 16, der.end(), seed);
    char base64[sodium_base64_ENCODED_LEN(48, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, der.data(), der.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return std::string("-----BEGIN PRIVATE KEY-----\n") + base64 + "\n-----END PRIVATE KEY-----\n";
}

std::string manifestText(const std::string& rootAttributes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root" + rootAttributes +
           ">\n    <launcher0.2 version=\"0.2.3\" url=\"https://127.0.0.1/l.zip\" size=\"10\" "
           "sha256=\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"/>\n"
           "    <vantorium major=\"0\" minor=\"2\" patch=\"4\" url=\"https://127.0.0.1/v.zip\"/>\n"
           "</root>\n";
}

} // namespace integrity_test
