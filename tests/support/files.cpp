/*
 * Reads and writes whole files for the tests and makes test content. The byte-wise functions go
 * through openFile and report failure by exception, while the line reader uses a stream and does
 * not throw for a file it cannot open. The polling reader is built on the throwing one: it turns
 * each failure into another try until its time is up.
 */
#include "support/files.h"

#include "support/eventually.h"
#include "support/text.h"

#include "platform/file_open.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return splitLines(text.str());
}

// Through the platform's openFile, so that a path of any characters opens on Windows too.
std::string read_file(const std::string& path) {
    FileHandle in = openFile(path, "rb");
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::string content;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
        content.append(buffer, got);
    if (std::ferror(in.get()))
        throw std::runtime_error("cannot read " + path);
    return content;
}

std::optional<std::string> readPutInPlace(const std::string& path,
                                          std::chrono::milliseconds limit) {
    std::optional<std::string> content;
    (void)eventually(
        [&] {
            // read_file throws before the assignment, so a failed try leaves `content` empty and
            // the lambda asks for another.
            try {
                content = read_file(path);
            } catch (const std::runtime_error&) {
            }
            return content.has_value();
        },
        limit);
    return content;
}

std::string write_file(const std::string& path, const std::string& content) {
    const boost::filesystem::path parent = boost::filesystem::path(path).parent_path();
    if (!parent.empty())
        boost::filesystem::create_directories(parent);
    FileHandle out = openFile(path, "wb");
    const bool written =
        out && std::fwrite(content.data(), 1, content.size(), out.get()) == content.size();
    // release() gives the file to fclose, whose result counts because buffered bytes may meet a
    // full disk only there.
    if (!written || std::fclose(out.release()) != 0)
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string patternBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        // The top byte, as the low bits of such a generator repeat soonest. Seed 12345 becomes
        // 3554416254, so the first byte is 211 (0xD3).
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

} // namespace test_support
