/*
 * Builds a complete launcher installation and a vendor site in a temporary folder, runs the real
 * launcher program against them and gathers what it left behind. The publish helpers write files
 * below m_site, and the manifest names them by addresses that m_server supplies, so a test
 * publishes first and runs the launcher afterwards. The run helpers send the program's output to
 * files below m_root and hand it back with the exit status as a RunResult. The checking helpers
 * then read the traces of that run: the started software's marker, the server's request list and
 * the version file's expected bytes.
 */
#include "workflow_fixture.h"

#include "integrity/hex.h"
#include "integrity/sha256.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/platform_facts.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include "platform/process.h"

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;
using test_support::eventually;

namespace launcher_test {

namespace {

// One element per path, joined without separators; an empty list gives an empty string. Paths are
// not escaped for XML, so they must hold no quote, ampersand or angle bracket. An empty path still
// yields an element, with path="".
std::string deleteElements(const std::vector<std::string>& paths) {
    std::string xml;
    for (const std::string& path : paths) {
        xml += "<delete_file path=\"" + path + "\"/>";
    }
    return xml;
}

} // namespace

// The order of the members in the class matters: m_root comes before m_site and m_folder, which
// are built from it, and m_server comes last of them, so that it is destroyed before m_root.
WorkflowTest::WorkflowTest(const std::string& folderName)
    : m_site(m_root / "site"), m_folder(fs::path(m_root / folderName).make_preferred().string()) {
    fs::create_directories(m_site);
    fs::create_directories(m_folder);
    // The site folder has to exist by now, and the CA file copied next comes from this server, so
    // it must be created between the two steps.
    m_server =
        std::make_unique<test_support::VendorServer>(m_site, test_support::launcherTestPort());
    fs::copy_file(m_server->caFile(), inFolder("curl-ca-bundle.crt"));
    installLauncher(CONSOLE_LAUNCHER_0_2_2);
}

std::string WorkflowTest::inFolder(const std::string& name) const {
    return (fs::path(m_folder) / name).make_preferred().string();
}

std::string WorkflowTest::exe(const std::string& stem) {
    return executableFileName(stem);
}

void WorkflowTest::installLauncher(const std::string& build) const {
    // Overwriting lets a test put another build in place of the one the constructor installed.
    fs::copy_file(build, inFolder(exe("launcher")), fs::copy_options::overwrite_existing);
    fs::permissions(inFolder(exe("launcher")), fs::owner_all | fs::group_read | fs::group_exe);
}

void WorkflowTest::publishManifest(const std::string& launcherVersion,
                                   const std::string& launcherUrl,
                                   const std::vector<Release>& releases,
                                   const std::vector<std::string>& launcherDeleteFiles) const {
    // The releases keep the order of the vector, which tests rely on where the launcher takes the
    // last entry of a key. A second call writes the same file again, so a test can announce
    // another release between two runs.
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" ?>\n<root" << m_rootAttributes << ">\n  <" << LAUNCHER_KEY
        << " version=\"" << launcherVersion << "\" url=\"" << m_server->url(launcherUrl) << "\""
        << m_launcherAttributes << ">" << deleteElements(launcherDeleteFiles) << m_launcherChildren
        << "</" << LAUNCHER_KEY << ">\n";
    for (const Release& release : releases) {
        // "tavrik-0.2.1.zip" becomes an address on the test server, while a value holding "://" is
        // written unchanged.
        const std::string url =
            release.url.find("://") != std::string::npos ? release.url : m_server->url(release.url);
        xml << "  <" << release.key << " major=\"" << release.major << "\" minor=\""
            << release.minor << "\" patch=\"" << release.patch << "\" url=\"" << url << "\""
            << release.attributes << ">" << deleteElements(release.deleteFiles) << release.children
            << "</" << release.key << ">\n";
    }
    xml << "</root>\n";
    test_support::write_file(m_site + "/version_update_info.xml", xml.str());
}

std::string WorkflowTest::digestAttributes(const std::string& name) const {
    // The file must already be published, and publishing it again with other content makes the
    // result stale. The leading blank lets the text follow another attribute directly, as
    // Release::attributes requires.
    const std::string bytes = test_support::read_file(m_site + "/" + name);
    return " size=\"" + std::to_string(bytes.size()) + "\" sha256=\"" +
           integrity::toHex(integrity::sha256(bytes)) + "\"";
}

std::string WorkflowTest::stubProgram() {
    return test_support::read_file(STUB_PROGRAM);
}

void WorkflowTest::publishSoftware(const std::string& zipName, const std::string& key,
                                   const std::string& payload) const {
    test_support::ZipBuilder()
        .unixFile(exe(key), stubProgram(), 0755)
        .folder("data")
        .file("data/payload.txt", payload)
        .write(m_site + "/" + zipName);
}

RunResult WorkflowTest::runLauncher(const std::vector<std::string>& arguments) {
    // Counting up first gives the first run out-1.txt and err-1.txt, the second out-2.txt and
    // err-2.txt. They lie in m_root, so they never mix with the launcher's own files.
    ++m_runs;
    const std::string out = m_root / ("out-" + std::to_string(m_runs) + ".txt");
    const std::string err = m_root / ("err-" + std::to_string(m_runs) + ".txt");
    std::vector<std::string> argv{"./" + exe("launcher")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runToEnd(inFolder(exe("launcher")), argv, m_folder, out, err);
}

test_support::ProcessOptions WorkflowTest::nextRunOptions() {
    // Uses the same counter as runLauncher(), so a test can mix both kinds of run without one
    // overwriting the other's output.
    ++m_runs;
    test_support::ProcessOptions options;
    options.program = inFolder(exe("launcher"));
    options.workingDirectory = m_folder;
    options.stdoutPath = m_root / ("out-" + std::to_string(m_runs) + ".txt");
    options.stderrPath = m_root / ("err-" + std::to_string(m_runs) + ".txt");
    return options;
}

RunResult WorkflowTest::runWithProxyVariables(const std::map<std::string, std::string>& variables) {
    test_support::ProcessOptions options = nextRunOptions();
    // Both spellings of each name are removed, since one left over from the developer's
    // environment could send the downloads another way.
    options.unsetEnv = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                        "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    for (const auto& [name, value] : variables)
        options.setEnv[name] = value;
    const int status = test_support::runProcess({"./" + exe("launcher")}, options).status;
    return {status, consoleOutput(options.stdoutPath), consoleOutput(options.stderrPath)};
}

RunResult WorkflowTest::runToEnd(const std::string& program, const std::vector<std::string>& argv,
                                 const std::string& workingDirectory, const std::string& out,
                                 const std::string& err) {
    test_support::ProcessOptions options;
    options.program = program;
    options.workingDirectory = workingDirectory;
    options.stdoutPath = out;
    options.stderrPath = err;
    const int status = test_support::runProcess(argv, options).status;
    return {status, consoleOutput(out), consoleOutput(err)};
}

std::string WorkflowTest::consoleOutput(const std::string& path) {
    std::string text = test_support::read_file(path);
    // The search resumes where the "\r" was erased: "a\r\nb" is found at 1, becomes "a\nb", and
    // the next search starts at the "\n". A "\r" without a "\n" after it stays.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

bool WorkflowTest::softwareStarted(const std::string& lineFolder) const {
    const std::string marker = inFolder(lineFolder + "/started");
    // The software runs as a process of its own and may write its marker after the launcher has
    // ended, hence the wait of up to 60 seconds.
    const std::optional<std::string> read =
        test_support::readPutInPlace(marker, std::chrono::seconds(60));
    if (!read)
        return false;
    const std::string& text = *read;
    // The marker holds a directory and a final newline, which is cut off before the comparison.
    // The test for empty text must come first, as back() needs a character. Comparing with
    // equivalent() accepts another spelling of the same folder, such as one through a symbolic
    // link.
    return !text.empty() && text.back() == '\n' &&
           fs::equivalent(text.substr(0, text.size() - 1), inFolder(lineFolder));
}

std::vector<std::string> WorkflowTest::requestedPaths() const {
    std::vector<std::string> paths;
    for (const std::string& line : m_server->requests()) {
        // Takes the second blank-separated field of the line. Order and repeats are kept, so
        // comparing the whole vector also proves that nothing was fetched twice.
        std::istringstream fields(line);
        std::string method, path;
        fields >> method >> path;
        paths.push_back(path);
    }
    return paths;
}

std::string WorkflowTest::versionFile(unsigned latestMajor, unsigned latestMinor,
                                      const std::vector<Installed>& software) {
    // For (0, 2, {{0, 2, 1}}) this gives a latest_open line with 0 and 2, then one software line
    // with 0, 2 and 1. Tests compare the result byte for byte, so the entries must be in the order
    // in which the launcher writes them.
    std::string file =
        str(boost::format("<root>\n    <latest_open major=\"%1%\" minor=\"%2%\" />\n") %
            latestMajor % latestMinor);
    for (const Installed& entry : software) {
        file += str(boost::format("    <software major=\"%1%\" minor=\"%2%\" patch=\"%3%\" />\n") %
                    entry.major % entry.minor % entry.patch);
    }
    // Converted once, at the end, so that the root, latest_open and software lines all get the
    // same line ends.
    return test_support::textModeBytes(file + "</root>\n");
}

} // namespace launcher_test
