/*
 * Hands raw fuzz bytes to code that reads from a path, by writing them to a file in a randomly
 * named temporary folder that successive inputs of one process share.
 */
#include "fuzz_files.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = boost::filesystem;

namespace fuzz {

namespace {

struct Scratch {
    fs::path path = fs::temp_directory_path() / fs::unique_path("launcher-fuzz-%%%%-%%%%-%%%%");
    Scratch() { fs::create_directories(path); }
    ~Scratch() {
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

const fs::path& scratch() {
    static Scratch s_scratch;
    return s_scratch.path;
}

fs::path writeInput(const char* name, const std::uint8_t* data, std::size_t size) {
    const fs::path path = scratch() / name;
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, so a failed open, write or final flush all end here; the abort keeps a
    // target from running on a partial file.
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.string().c_str());
        std::abort();
    }
    return path;
}

} // namespace fuzz
