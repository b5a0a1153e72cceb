// Test helpers: a temporary folder removed at scope end, and a scoped change of the
// current directory. Both throw std::runtime_error when the system call fails.
#pragma once

#include <string>

namespace test_support {

// A fresh folder under the system temporary folder ($TMPDIR or /tmp); removed recursively
// by the destructor (errors ignored).
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "launcher-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Makes `dir` the current directory for the scope, then restores the previous one.
// The current directory is process-wide: use only where no other thread depends on it.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::string m_previous;
};

} // namespace test_support
