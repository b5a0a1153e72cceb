// Test helpers for whole-file reads and writes. Both throw std::runtime_error on failure.
#pragma once

#include <string>

namespace test_support {

// The whole file as bytes.
std::string read_file(const std::string& path);
// Writes `content` to `path` (truncating), creating missing parent folders; returns `path`.
std::string write_file(const std::string& path, const std::string& content);

} // namespace test_support
