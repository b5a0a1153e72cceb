// Test fixture: a launcher folder holding the console launcher and the test
// CA, a vendor site served over HTTPS on the fixed launcher test port, and
// helpers to publish a manifest and software zips and to run the launcher.
#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/vendor_server.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace launcher_test {

struct Release {
    std::string key;
    unsigned major, minor, patch;
    std::string url; // a file name on the site, or a full URL when it holds "://"
    std::vector<std::string> deleteFiles;
    std::string attributes{}; // written into the element as they are, e.g. " size=\"3\""
    std::string children{};   // written after the delete_file elements, e.g. "<mirror .../>"
};

struct Installed {
    unsigned major, minor, patch;
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

class WorkflowTest : public ::testing::Test {
protected:
    // The launcher folder is `folderName` (a relative path) in a fresh temporary folder.
    explicit WorkflowTest(const std::string& folderName = "launcher folder");

    // The path of `name` in the launcher folder, in the platform's preferred form (as the
    // launcher names it).
    std::string inFolder(const std::string& name) const;
    // `stem` as an executable's file name on this platform ("launcher.exe" on Windows).
    static std::string exe(const std::string& stem);
    // Copies a console launcher build into the launcher folder as "launcher".
    void installLauncher(const std::string& build) const;
    // Publishes "version_update_info.xml" with the launcher entry and the releases;
    // m_rootAttributes and m_launcherAttributes go into their elements as they are.
    void publishManifest(const std::string& launcherVersion, const std::string& launcherUrl,
                         const std::vector<Release>& releases,
                         const std::vector<std::string>& launcherDeleteFiles = {}) const;
    // Publishes a zip holding the stub program as the software for `key` and `payload` as
    // "data/payload.txt".
    void publishSoftware(const std::string& zipName, const std::string& key,
                         const std::string& payload = "payload") const;
    // ` size="BYTES" sha256="HEX"` of the site's file `name`.
    std::string digestAttributes(const std::string& name) const;
    // Runs the launcher in its folder as "./launcher" and waits for its exit.
    RunResult runLauncher(const std::vector<std::string>& arguments = {});
    // How the next run of the launcher starts: in its folder, its output in files of its own.
    test_support::ProcessOptions nextRunOptions();
    // Runs the launcher as runLauncher() does, with none of the proxy variables of the
    // test's own environment but `variables` (name to value).
    RunResult runWithProxyVariables(const std::map<std::string, std::string>& variables);
    // Runs `program` with `argv` in `workingDirectory`, its output in the files `out` and
    // `err`; throws std::runtime_error when it still runs after two minutes.
    static RunResult runToEnd(const std::string& program, const std::vector<std::string>& argv,
                              const std::string& workingDirectory, const std::string& out,
                              const std::string& err);
    // The console output in the file `path`, its line ends "\n" whatever the platform's text mode.
    static std::string consoleOutput(const std::string& path);
    // Whether the stub of `key`'s line folder has written its marker, waiting for it.
    bool softwareStarted(const std::string& lineFolder) const;
    // The requested paths that the site has answered so far.
    std::vector<std::string> requestedPaths() const;

    // A version file as the launcher writes it (in text mode).
    static std::string versionFile(unsigned latestMajor, unsigned latestMinor,
                                   const std::vector<Installed>& software);
    // The bytes of the stub program: as the software it writes "started" holding its working
    // directory; installed as "launcher" it writes "handed-over" with its arguments too.
    static std::string stubProgram();

    test_support::TempDir m_root;
    std::string m_site;
    std::string m_folder;
    std::unique_ptr<test_support::VendorServer> m_server;
    int m_runs = 0;
    std::string m_rootAttributes;
    std::string m_launcherAttributes;
    std::string m_launcherChildren; // after the launcher entry's delete_file elements
};

} // namespace launcher_test
