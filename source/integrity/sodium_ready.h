// libsodium's one-time start-up, shared by the files of this library.
#pragma once

namespace integrity::detail {

// True once sodium_init has succeeded; safe to call from any thread.
[[nodiscard]] bool sodiumReady();

} // namespace integrity::detail
