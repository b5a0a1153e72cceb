/*
 * Prepares and observes a launcher's folder on disk for the window tests. A test installs the
 * program with its resources, then starts it with that same folder as working directory, so
 * relative paths and the captured output land beside the executable.
 */
#include "launcher_process.h"

#include "support/test_settings.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace gui_test {

void installLauncher(const std::string& folder, const std::string& program,
                     const std::string& caFile) {
    const fs::path target(folder);
    const fs::path resources = fs::path(test_support::binaryDir()) / "resources";
    fs::create_directories(target / "resources");
    // Without copy options this throws when the destination exists, so a folder takes one install
    // of a program.
    fs::copy_file(program, target / fs::path(program).filename());
    for (const char* sub : {"fonts", "textures"})
        fs::copy(resources / sub, target / "resources" / sub, fs::copy_options::recursive);
    fs::copy_file(caFile, target / "curl-ca-bundle.crt");
}

std::unique_ptr<test_support::ChildProcess> startInFolder(const std::string& program,
                                                          const std::string& folder,
                                                          const std::vector<std::string>& arguments,
                                                          const std::vector<std::string>& unset) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test_support::ProcessOptions options;
    options.workingDirectory = folder;
    options.stdoutPath = folder + "/stdout.txt";
    options.stderrPath = folder + "/stderr.txt";
    options.unsetEnv = unset;
    return std::make_unique<test_support::ChildProcess>(argv, options);
}

std::set<std::string> folderEntries(const std::string& folder) {
    std::set<std::string> names;
    const fs::path root = fs::u8path(folder);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(entry.path(), root).u8string());
    return names;
}

UnwritableFolder::UnwritableFolder(const std::string& folder) : m_folder(folder) {
    // True only when the command exits with 0; a flag that is refused shows as set() returning
    // false, not as an exception.
    m_set = std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) == 0;
}

UnwritableFolder::~UnwritableFolder() {
    // The flag has to go before the folder can be deleted, so this object must be destroyed before
    // whatever removes the folder.
    if (m_set)
        (void)std::system(("chattr -i '" + m_folder + "'").c_str());
}

} // namespace gui_test
