// Test helpers for whole-file reads and writes. Both throw std::runtime_error on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The whole file as bytes.
std::string read_file(const std::string& path);
// The file's lines without their ends; none when it cannot be read.
std::vector<std::string> read_lines(const std::string& path);
// Writes `content` to `path` (truncating), creating missing parent folders; returns `path`.
std::string write_file(const std::string& path, const std::string& content);

// Deterministic bytes that are not all alike, so that misplaced or missing blocks show;
// another seed gives other bytes.
std::string patternBytes(std::size_t size, std::uint32_t seed = 12345);

} // namespace test_support
