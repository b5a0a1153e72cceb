// Test helpers for whole-file reads and writes. Both throw std::runtime_error on failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The whole file as bytes.
std::string read_file(const std::string& path);
// The file's lines without their ends; none when it cannot be read.
std::vector<std::string> read_lines(const std::string& path);
// The bytes of a file that another process puts in place by a rename, once it can be
// read: on Windows the file is there a moment before the renaming handle is closed, and
// opening it meanwhile fails. Nothing when it cannot be read within `limit`.
std::optional<std::string> readPutInPlace(const std::string& path, std::chrono::milliseconds limit);
// Writes `content` to `path` (truncating), creating missing parent folders; returns `path`.
std::string write_file(const std::string& path, const std::string& content);

// Deterministic bytes that are not all alike, so that misplaced or missing blocks show;
// another seed gives other bytes.
std::string patternBytes(std::size_t size, std::uint32_t seed = 12345);

} // namespace test_support
