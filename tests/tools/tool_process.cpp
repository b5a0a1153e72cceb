/*
 * Builds the command line for the release script and copies the demo program into a test's folder,
 * creating that folder if needed.
 */
#include "tool_process.h"

#include "support/test_settings.h"

#include <boost/filesystem.hpp>

namespace tools_test {

test_support::ProcessResult runPublish(const std::vector<std::string>& arguments) {
    // The -B option keeps Python from writing bytecode files into the source tree.
    std::vector<std::string> argv{"python3", "-B", test_support::sourceDir() + "/tools/publish"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::runProcess(argv);
}

std::string installDemoSoftware(const std::string& folder) {
    boost::filesystem::create_directories(folder);
    const std::string path = folder + "/vantorium";
    boost::filesystem::copy_file(DEMO_SOFTWARE_PATH, path,
                                 boost::filesystem::copy_option::overwrite_if_exists);
    return path;
}

} // namespace tools_test
