// Progress of a transfer or an extraction: (now, total) in bytes.
#pragma once

#include <cstdint>
#include <functional>

using ProgressCallback = std::function<void(std::uint64_t now, std::uint64_t total)>;
