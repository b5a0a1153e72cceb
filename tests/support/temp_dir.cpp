#include "support/temp_dir.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace test_support {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        fail("mkdtemp " + pattern);
    m_path = buffer.data();
}

TempDir::~TempDir() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_path, ec);
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) {
    m_previous = boost::filesystem::current_path().string();
    if (chdir(dir.c_str()) != 0)
        fail("chdir " + dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    if (chdir(m_previous.c_str()) != 0) {
        // Nothing sensible is left to do in a destructor; the next test process starts afresh.
    }
}

} // namespace test_support
