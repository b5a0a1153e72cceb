// SHA-256 through OpenSSL's libcrypto (already linked by libcurl on Linux):
// with the CPU's SHA extensions it runs at several times libsodium's portable
// code, which would otherwise limit a loopback download (bench/hash).
#include "integrity/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace integrity {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool failed = false;
    bool finished = false;

    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    if (m_state->context == nullptr ||
        EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 start failed");
    }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) noexcept {
    if (m_state->finished || m_state->failed) {
        return;
    }
    if (size > 0 && EVP_DigestUpdate(m_state->context, data, size) != 1) {
        m_state->failed = true;
    }
}

Sha256Digest Sha256::finish() {
    if (m_state->finished) {
        throw std::logic_error("SHA-256 finished twice");
    }
    m_state->finished = true;
    Sha256Digest digest{};
    unsigned int length = 0;
    if (m_state->failed || EVP_DigestFinal_ex(m_state->context, digest.data(), &length) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

} // namespace integrity
