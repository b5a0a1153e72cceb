// Scratch files of a fuzz target: one private folder per process, removed at exit.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The process's scratch folder (made on first use).
const boost::filesystem::path& scratch();
// Writes the input to scratch()/name and returns its path.
boost::filesystem::path writeInput(const char* name, const std::uint8_t* data, std::size_t size);

} // namespace fuzz
