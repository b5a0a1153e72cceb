// Streaming SHA-256 for checking downloads while their bytes are written.
// One object per stream, used by one thread at a time. The back-end is the
// platform's fast one (libcrypto on Linux, BCrypt on Windows), chosen by CMake.
// A moved-from object may only be destroyed or assigned to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace integrity {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    // Throws std::runtime_error when the back-end cannot start a hash.
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds bytes. Never throws (it runs inside transfer callbacks); a back-end
    // failure is remembered and reported by finish().
    void update(const void* data, std::size_t size) noexcept;
    void update(std::string_view bytes) noexcept { update(bytes.data(), bytes.size()); }

    // The digest of everything added. Call once; throws std::runtime_error when
    // the back-end failed at any point, std::logic_error when called again.
    [[nodiscard]] Sha256Digest finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The digest of `bytes` in one call; throws as Sha256 does.
[[nodiscard]] Sha256Digest sha256(std::string_view bytes);

} // namespace integrity
