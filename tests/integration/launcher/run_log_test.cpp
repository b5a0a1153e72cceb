// The run's log "launcher.log" with the console launcher: every console line with a
// time stamp, rotated by a normal start, appended by the self-update's processes, and
// never a URL's query or a proxy's credentials. "--help" touches nothing.
#include "workflow_fixture.h"

#include "platform/file_in_use.h"

#include "support/child_process.h"
#include "support/connect_proxy.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/test_settings.h"
#include "support/text.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>

namespace fs = boost::filesystem;
using test_support::contains;
using test_support::read_file;
using test_support::splitLines;
using test_support::write_file;

namespace launcher_test {
namespace {

// Every file and folder below `folder`, by relative name.
std::set<std::string> listing(const std::string& folder) {
    std::set<std::string> names;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        names.insert(fs::relative(it->path(), folder).string());
    return names;
}

class RunLogTest : public WorkflowTest {
protected:
    // The lines of a log without their time stamps, in order; a line without a stamp,
    // or a stamp earlier than the one before, fails the test.
    std::vector<std::string> logLines(const std::string& name = "launcher.log") const {
        static const std::regex s_stamped(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (.*)$)");
        std::vector<std::string> lines;
        std::string previous;
        for (const std::string& line : splitLines(read_file(inFolder(name)))) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, s_stamped)) << line;
            if (match.empty())
                continue;
            EXPECT_LE(previous, match[1].str()) << line;
            previous = match[1].str();
            lines.push_back(match[2].str());
        }
        return lines;
    }
};

// A failed run as a user would send it: all its lines, both streams, each stamped.
TEST_F(RunLogTest, EveryConsoleLineOfTheRunIsInTheLogWithATimeStamp) {
    const RunResult run = runLauncher({"--softwarever=tavrik-0.2", "--colour=blue", "blue"});

    EXPECT_EQ(run.status, 255);
    const std::vector<std::string> logged = logLines();
    std::vector<std::string> console = splitLines(run.out);
    for (const std::string& line : splitLines(run.err))
        console.push_back(line);
    // Besides the console's lines the log holds the run's notes, which no console shows.
    std::multiset<std::string> consoleInLog;
    for (const std::string& line : logged) {
        if (line.rfind("Note[", 0) != 0)
            consoleInLog.insert(line);
        EXPECT_FALSE(contains(run.out + run.err, "Note[")) << "a note on the console";
    }
    EXPECT_EQ(consoleInLog, std::multiset<std::string>(console.begin(), console.end()));
    const std::string manifestUrl = m_server->url("version_update_info.xml");
    const std::vector<std::string> expected{
        "softwarever=tavrik-0.2",
        "colour=blue",
        "Warning[parseCommandLine]: unknown option <colour> ignored.",
        "Warning[parseCommandLine]: argument <blue> ignored: options start with \"--\".",
        "Error[asHttpDownload]: curl_easy_perform failed.",
        "Error[asHttpDownload]: <" + manifestUrl +
            "> attempt 11 of 11: The requested URL returned error: 404 (HTTP status 404).",
        "Error: type=<0> data=<>"};
    for (const std::string& line : expected)
        EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
    // The detail comes right after the unchanged line.
    const auto failed =
        std::find(logged.begin(), logged.end(), "Error[asHttpDownload]: curl_easy_perform failed.");
    ASSERT_NE(failed, logged.end());
    ASSERT_NE(failed + 1, logged.end());
    EXPECT_EQ(*(failed + 1), expected[5]);
}

TEST_F(RunLogTest, ANormalStartKeepsTheTwoPreviousLogs) {
    write_file(inFolder("launcher.log"), "the run before\n");
    write_file(inFolder("launcher.log.1"), "the run before that\n");
    write_file(inFolder("launcher.log.2"), "the oldest run\n");

    const RunResult run = runLauncher({"--first"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(read_file(inFolder("launcher.log.1")), "the run before\n");
    EXPECT_EQ(read_file(inFolder("launcher.log.2")), "the run before that\n");
    EXPECT_FALSE(fs::exists(inFolder("launcher.log.3")));
    const std::vector<std::string> first = logLines();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "Note[main]: launcher 0.2.2 started in <" + m_folder + ">, manifest <" +
                            m_server->url("version_update_info.xml") + ">, arguments: --first");
    EXPECT_EQ(first[1], "first=");

    const RunResult second = runLauncher({"--second"});
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(logLines("launcher.log.1"), first);
    EXPECT_EQ(read_file(inFolder("launcher.log.2")), "the run before\n");
    const std::vector<std::string> now = logLines();
    ASSERT_GE(now.size(), 2u);
    EXPECT_EQ(now[1], "second=");
    EXPECT_EQ(std::count(now.begin(), now.end(), "first="), 0);
}

// A download URL whose query holds a token, through a proxy whose URL holds a user and
// a password: the failure line names the URL, and neither secret is written anywhere.
TEST_F(RunLogTest, NoQueryAndNoProxyCredentialIsWritten) {
    test_support::ConnectProxy proxy;
    const std::string zipUrl = m_server->url("missing-0.2.1.zip");
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, zipUrl + "?token=s3cr3t-t0ken&user=me", {}}});
    const std::string proxyUrl =
        "http://agent:pr0xy-pa55@" + proxy.url().substr(std::string("http://").size());

    test_support::ProcessOptions options;
    options.program = inFolder(exe("launcher"));
    options.workingDirectory = m_folder;
    options.stdoutPath = m_root / "out.txt";
    options.stderrPath = m_root / "err.txt";
    options.unsetEnv = {"http_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                        "ALL_PROXY",  "no_proxy",   "NO_PROXY"};
    options.setEnv["https_proxy"] = proxyUrl;
    const int status = test_support::runProcess({"./" + exe("launcher")}, options).status;

    EXPECT_EQ(status, 255);
    EXPECT_FALSE(proxy.requests().empty()) << "the downloads did not go through the proxy";
    const std::string log = read_file(inFolder("launcher.log"));
    EXPECT_TRUE(contains(log, "Error[asHttpDownload]: <" + zipUrl + "> attempt 11 of 11: ")) << log;
    EXPECT_TRUE(contains(log, "Error: type=<2> data=<0.2.1>")) << log;
    const std::string console = read_file(options.stdoutPath) + read_file(options.stderrPath);
    for (const char* secret : {"s3cr3t", "token=", "user=me", "pr0xy-pa55", "agent:"}) {
        EXPECT_FALSE(contains(log, secret)) << secret << " in\n" << log;
        EXPECT_FALSE(contains(console, secret)) << secret << " in\n" << console;
    }
}

// Whether each of `parts` is in a line of `lines`, in this order.
void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
    auto from = lines.begin();
    for (const std::string& part : parts) {
        from = std::find_if(from, lines.end(),
                            [&](const std::string& line) { return contains(line, part); });
        ASSERT_NE(from, lines.end()) << "missing or out of order: " << part;
    }
}

// A first install that succeeds prints nothing on the console but its progress; the log
// tells the story: the start, each stage with its URL, the decisions, the changes, what
// was started and how the run ended.
TEST_F(RunLogTest, ASuccessfulInstallTellsItsStory) {
    publishSoftware("tavrik-0.2.1.zip", "tavrik");
    publishManifest("0.2.2", "launcher.zip",
                    {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {"gone.txt"}}});
    write_file(inFolder("tavrik-0.2.x/gone.txt"), "old");

    const RunResult run = runLauncher({"--softwarever=tavrik-0.2"});

    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string lineFolder = inFolder("tavrik-0.2.x");
    ASSERT_NO_FATAL_FAILURE(expectInOrder(
        logLines(),
        {"Note[main]: launcher 0.2.2 started in <" + m_folder + ">, manifest <" +
             m_server->url("version_update_info.xml") + ">, arguments: --softwarever=tavrik-0.2",
         "Note[downloadForStage]: stage 0: fetching <" + m_server->url("version_update_info.xml") +
             ">",
         "Note[onManifestDownloaded]: launcher 0.2.2 is the published one",
         "Note[installRelease]: installing 0.2.1 from the whole zip",
         "Note[downloadForStage]: stage 2 (0.2.1): fetching <" + m_server->url("tavrik-0.2.1.zip") +
             ">",
         "Note[onSoftwareDownloaded]: 0.2.1 swapped in as <" + lineFolder + ">",
         "Note[onSoftwareDownloaded]: deleting <" + (fs::path(lineFolder) / "gone.txt").string() +
             "> (delete_file)",
         "Note[startSoftware]: started <" + (fs::path(lineFolder) / exe("tavrik")).string() + ">",
         "Note[onQuit]: the run ends with status 255"}));
}

// The old launcher starts the log anew; its copy and the new launcher append, so the
// log of an update shows the whole chain in order.
TEST_F(RunLogTest, TheSelfUpdateChainWritesOneLog) {
    write_file(inFolder("launcher.log"), "the run before\n");
    test_support::ZipBuilder()
        .unixFile(exe("launcher"), read_file(CONSOLE_LAUNCHER_0_2_3), 0755)
        .write(m_site + "/launcher-0.2.3.zip");
    publishSoftware("tavrik-0.2.1.zip", "tavrik");
    publishManifest("0.2.3", "launcher-0.2.3.zip", {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult first = runLauncher();

    EXPECT_EQ(first.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << read_file(m_root / "err-1.txt");
    ASSERT_TRUE(test_support::eventually(
        [&] {
            return probeFileForUpdate(inFolder(exe("launcher"))).state == FileUpdateProbe::Released;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(read_file(inFolder("launcher.log.1")), "the run before\n");
    const std::vector<std::string> logged = logLines();
    // The old launcher's download, the copy's unpacking, the new launcher's install.
    const std::vector<std::string> chain{
        "onProgress: type=<1> data=<0.2.3> progress=<",
        "unzip=" + inFolder(".temp/launcher-0.2.3.zip"),
        "remove=" + inFolder("unziper"),
        "onProgress: type=<2> data=<0.2.1> progress=<",
    };
    ASSERT_NO_FATAL_FAILURE(expectInOrder(
        logged, {"launcher 0.2.3 is published, this is 0.2.2: replacing this launcher",
                 "hand-over step 1 of 3: this launcher copies itself to <" + inFolder("unziper"),
                 "; hand-over step 2 of 3: the copy moves the new launcher in",
                 "; hand-over step 3 of 3: the new launcher removes the copy and goes on"}));
    auto from = logged.begin();
    for (const std::string& step : chain) {
        from = std::find_if(from, logged.end(),
                            [&](const std::string& line) { return line.rfind(step, 0) == 0; });
        ASSERT_NE(from, logged.end()) << "missing or out of order: " << step;
    }
}

TEST_F(RunLogTest, HelpPrintsTheUsageAndTouchesNothing) {
    write_file(inFolder("launcher.log"), "the run before\n");
    write_file(inFolder("keep.txt"), "kept");
    const std::set<std::string> before = listing(m_folder);

    for (const char* help : {"--help", "-h", "/?", "help"}) {
        const RunResult run =
            runLauncher({"--softwarever=tavrik-0.2", help, "--remove=" + inFolder("keep.txt")});

        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.err, "") << help;
        for (const std::string& part :
             {std::string("Usage: launcher"), std::string("--softwarever="), std::string("--help"),
              std::string("--updatefailed="), inFolder("launcher.log")})
            EXPECT_TRUE(contains(run.out, part)) << help << ": " << part << " not in\n" << run.out;
        EXPECT_EQ(listing(m_folder), before) << help;
        EXPECT_EQ(read_file(inFolder("launcher.log")), "the run before\n") << help;
        EXPECT_TRUE(requestedPaths().empty()) << help;
    }
}

} // namespace
} // namespace launcher_test
