// Test helpers: a launcher folder made from the build's program and resources,
// and a program started in it. Failures throw std::runtime_error.
#pragma once

#include "support/child_process.h"

#include <memory>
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

} // namespace gui_test
