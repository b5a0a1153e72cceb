#include "support/signing_keys.h"

#include <sodium.h>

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

std::string manifestText(const std::string& rootAttributes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root" + rootAttributes +
           ">\n    <launcher0.2 version=\"0.2.3\" url=\"https://127.0.0.1/l.zip\" size=\"10\" "
           "sha256=\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"/>\n"
           "    <vantorium major=\"0\" minor=\"2\" patch=\"4\" url=\"https://127.0.0.1/v.zip\"/>\n"
           "</root>\n";
}

} // namespace integrity_test
