// Shared by the streaming extractor's tests: archives from several writers, and what a
// folder holds after unpacking.
#pragma once

#include "support/temp_dir.h"
#include "zip/zip_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Relative path -> content of every file, "path/" -> "" for every folder.
using Tree = std::map<std::string, std::string>;

Tree readTree(const std::string& folder);
// Each content replaced by its size and a hash, so that a failed comparison stays readable.
Tree summary(const Tree& tree);

// Runs a shell command of the host (for Info-ZIP's zip and python3; paths in it through
// test_support::hostPath) and fails the test when it fails.
void runShell(const std::string& command);

// Makes `zipPath` with Python's zipfile writing to a stream that cannot seek: every entry
// then carries a data descriptor and, when stored, no size in its local header.
// `entries` maps names to contents; `stored` chooses the method of all of them.
void writeStreamedPythonZip(const std::string& zipPath, const Tree& entries, bool stored);

// Offset of the central directory header of `name` in `archive`; throws when missing.
std::size_t centralHeaderOf(const std::string& archive, const std::string& name);
// Offset of the local header of `name` in `archive` (first match); throws when missing.
std::size_t localHeaderOf(const std::string& archive, const std::string& name);
void putLe32(std::string& archive, std::size_t at, std::uint32_t value);

class ZipStreamTest : public ::testing::Test {
protected:
    // Unpacks `archive` in pieces of `chunk` bytes into a fresh folder; gives that folder.
    std::string unpack(const std::string& archive, std::size_t chunk, ZipStreamResult& result);

    test_support::TempDir m_temp{"zip-stream"};
    int m_runs = 0;
};
