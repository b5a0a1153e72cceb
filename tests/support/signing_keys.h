// Test keys and signature lines made with libsodium from fixed seeds.
#pragma once

#include "integrity/ed25519.h"

#include <array>
#include <cstdint>
#include <string>

namespace integrity_test {

struct TestKey {
    integrity::PublicKey publicKey;
    std::array<std::uint8_t, 64> secretKey;

    // The same seed gives the same key.
    explicit TestKey(std::uint8_t seed);
    integrity::Signature sign(const std::string& message) const;
    // "<!--ed25519:" + base64 + "-->", without a line end.
    std::string signatureLine(const std::string& message) const;
};

std::string signatureLine(const integrity::Signature& signature);

// The key of TestKey(seed) as a PEM (PKCS#8) private key file, as tools/publish reads it.
std::string privateKeyPem(std::uint8_t seed);

// A small manifest with the given root attributes, ending in "</root>\n".
std::string manifestText(const std::string& rootAttributes = " serial=\"3\"");

} // namespace integrity_test
