// Test helper: waiting for a condition that another process or thread brings about.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Polls `condition` every 50 ms until it holds or `limit` has passed; whether it held.
// The last check comes after the limit, so a condition met just in time counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

} // namespace test_support
