// SHA-256 through Windows CNG (BCrypt), the system's own, so that the Windows
// build needs no cross-built OpenSSL for it (its libcurl uses Schannel).
#include "integrity/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace integrity {

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
    bool finished = false;

    ~State() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
        if (algorithm != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm, 0);
        }
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    // A hash object buffer of 0 bytes lets CNG allocate it (Windows 7 and later).
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM,
                                                    nullptr, 0)) ||
        !BCRYPT_SUCCESS(
            BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 start failed");
    }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) noexcept {
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data)); // CNG only reads it
    while (size > 0 && !m_state->failed && !m_state->finished) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
        if (!BCRYPT_SUCCESS(BCryptHashData(m_state->hash, bytes, chunk, 0))) {
            m_state->failed = true;
        }
        bytes += chunk;
        size -= chunk;
    }
}

Sha256Digest Sha256::finish() {
    if (m_state->finished) {
        throw std::logic_error("SHA-256 finished twice");
    }
    m_state->finished = true;
    Sha256Digest digest{};
    if (m_state->failed ||
        !BCRYPT_SUCCESS(
            BCryptFinishHash(m_state->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

} // namespace integrity
