#include "support/temp_dir.h"

#include <boost/filesystem.hpp>

#include <stdexcept>

namespace test_support {

namespace fs = boost::filesystem;

TempDir::TempDir(const std::string& prefix) {
    // temp_directory_path() reads TMPDIR (or TMP, TEMP) and falls back to /tmp; on Windows
    // it is GetTempPathW.
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / fs::unique_path(prefix + "-%%%%%%%%");
        if (fs::create_directory(candidate)) {
            m_path = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("no fresh folder " + prefix + "-* under " + base.string());
}

TempDir::~TempDir() {
    boost::system::error_code ec;
    fs::remove_all(m_path, ec);
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir) {
    m_previous = fs::current_path().string();
    boost::system::error_code ec;
    fs::current_path(dir, ec);
    if (ec)
        throw std::runtime_error("chdir " + dir + ": " + ec.message());
}

ScopedCurrentDir::~ScopedCurrentDir() {
    boost::system::error_code ec;
    // Nothing sensible is left to do on failure; the next test process starts afresh.
    fs::current_path(m_previous, ec);
}

} // namespace test_support
