// Test helpers: a launcher folder made from the build's program and resources,
// a program started in it, and a folder that cannot be written. Failures throw
// std::runtime_error.
#pragma once

#include "support/child_process.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gui_test {

// Copies `program` (under its own file name), the build's resources/fonts and
// resources/textures, and `caFile` as curl-ca-bundle.crt into `folder`.
void installLauncher(const std::string& folder, const std::string& program,
                     const std::string& caFile);

// Starts `program` with `arguments` and `folder` as its working directory, its
// output in folder/stdout.txt and folder/stderr.txt; `unset` names environment
// variables the child does not inherit.
std::unique_ptr<test_support::ChildProcess>
startInFolder(const std::string& program, const std::string& folder,
              const std::vector<std::string>& arguments = {},
              const std::vector<std::string>& unset = {});

// The paths below `folder` (UTF-8), relative to it.
std::set<std::string> folderEntries(const std::string& folder);

// A folder in which no entry can be created or removed, not even by root (whom unix
// permissions would not stop; Wine's file calls run as the test's user), for the life of
// the object: the immutable flag. set() tells whether it could be given.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::string& folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool set() const { return m_set; }

private:
    std::string m_folder;
    bool m_set = false;
};

} // namespace gui_test
