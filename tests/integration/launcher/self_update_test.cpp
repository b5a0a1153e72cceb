// The self-update hand-over with three real processes: the old launcher, its
// copy in "unziper", and the new launcher, which then installs the software.
#include "workflow_fixture.h"

#include "install/hand_over_ticket.h"
#include "platform/file_in_use.h"
#include "platform/process.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/platform_facts.h"
#include "support/test_settings.h"
#include "support/zip_builder.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fs = boost::filesystem;
using test_support::eventually;
using test_support::read_file;
using test_support::write_file;

namespace launcher_test {
namespace {

class SelfUpdateTest : public WorkflowTest {
protected:
    explicit SelfUpdateTest(const std::string& folderName = "launcher folder")
        : WorkflowTest(folderName) {}

    // The manifest announces 0.2.3 in a zip holding that build as "launcher".
    void publishNewLauncher(const std::vector<std::string>& launcherDeleteFiles) {
        test_support::ZipBuilder()
            .unixFile(exe("launcher"), read_file(CONSOLE_LAUNCHER_0_2_3), 0755)
            .file("launcher-notes.txt", "0.2.3")
            .write(m_site + "/launcher-0.2.3.zip");
        publishSoftware("tavrik-0.2.1.zip", "tavrik");
        publishManifest("0.2.3", "launcher-0.2.3.zip",
                        {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}}, launcherDeleteFiles);
    }

    // Waits until the new launcher has installed and started the software.
    void expectChainCompleted(const RunResult& first) {
        EXPECT_EQ(first.status, 255);
        ASSERT_TRUE(softwareStarted("tavrik-0.2.x"))
            << consoleOutput(m_root / "out-1.txt") << consoleOutput(m_root / "err-1.txt");
        // The new launcher removed "unziper" before it started its workflow.
        EXPECT_FALSE(fs::exists(inFolder("unziper")));
        EXPECT_EQ(read_file(inFolder(exe("launcher"))), read_file(CONSOLE_LAUNCHER_0_2_3));
        EXPECT_EQ(read_file(inFolder("launcher-notes.txt")), "0.2.3");
        EXPECT_TRUE(fs::exists(inFolder(".temp/launcher-0.2.3.zip")));
        // The staged launcher was moved in and the old program kept aside was removed.
        EXPECT_FALSE(fs::exists(inFolder(".temp/stage-launcher")));
        EXPECT_FALSE(fs::exists(inFolder(".temp/old-launcher")));
        EXPECT_EQ(read_file(inFolder("tavrik.version")), versionFile(0, 2, {{0, 2, 1}}));
        // Once the new launcher has ended, no process of the chain reported a fault.
        ASSERT_TRUE(eventually(
            [&] {
                return probeFileForUpdate(inFolder(exe("launcher"))).state ==
                       FileUpdateProbe::Released;
            },
            std::chrono::seconds(60)));
        const std::string errors = consoleOutput(m_root / "err-1.txt");
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
};

TEST_F(SelfUpdateTest, ThreeProcessesReplaceTheLauncherWhichThenInstalls) {
    write_file(inFolder("obsolete.txt"), "old launcher file");
    write_file(inFolder("old-resources/font.ttf"), "old");
    write_file(m_root / "victim.txt", "outside");
    publishNewLauncher({"obsolete.txt", "old-resources", "not-there.txt", "../victim.txt",
                        m_root / "victim.txt", ".", ""});

    const RunResult first = runLauncher();

    expectChainCompleted(first);
    EXPECT_FALSE(fs::exists(inFolder("obsolete.txt")));
    EXPECT_FALSE(fs::exists(inFolder("old-resources")));
    EXPECT_EQ(read_file(m_root / "victim.txt"), "outside");
    EXPECT_TRUE(fs::exists(m_folder));
    for (const std::string& refused : std::vector<std::string>{
             "<../victim.txt>", "<" + (m_root / "victim.txt") + ">", "<.>", "<>"}) {
        EXPECT_NE(first.err.find("Error[onLauncherDownloaded]: delete_file " + refused),
                  std::string::npos)
            << refused << "\n"
            << first.err;
    }
    EXPECT_EQ(first.err.find("not-there.txt"), std::string::npos) << first.err;
    EXPECT_NE(first.out.find("onProgress: type=<1> data=<0.2.3> progress=<"), std::string::npos)
        << first.out;
    // The copy and the new launcher echo the hand-over options, naming whole absolute paths
    // (the launcher folder holds a blank), where their output reaches the first one's file.
    if (!test_support::startedProcessesShareOutput()) {
        return;
    }
    const std::string later = consoleOutput(m_root / "out-1.txt");
    EXPECT_NE(later.find("notoccupied=" + inFolder(exe("launcher")) + "\n"), std::string::npos)
        << later;
    EXPECT_NE(later.find("unzip=" + inFolder(".temp/launcher-0.2.3.zip") + "\n"), std::string::npos)
        << later;
    EXPECT_NE(later.find("notoccupied=" + inFolder("unziper/" + exe("launcher")) + "\n"),
              std::string::npos)
        << later;
    EXPECT_NE(later.find("remove=" + inFolder("unziper") + "\n"), std::string::npos) << later;
}

// The launcher zip's own location refuses it: the entry's mirror serves it, and the chain
// completes as from the entry's own URL.
TEST_F(SelfUpdateTest, TheLauncherZipComesFromItsMirror) {
    publishNewLauncher({});
    fs::create_directories(m_site + "/mirror");
    fs::copy_file(m_site + "/launcher-0.2.3.zip", m_site + "/mirror/launcher-0.2.3.zip");
    m_launcherChildren = "<mirror url=\"" + m_server->url("mirror/launcher-0.2.3.zip") + "\"/>";
    publishManifest("0.2.3", "_status/503/launcher-0.2.3.zip",
                    {{"tavrik", 0, 2, 1, "tavrik-0.2.1.zip", {}}});

    const RunResult first = runLauncher();

    expectChainCompleted(first);
    const std::vector<std::string> paths = requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/mirror/launcher-0.2.3.zip"), 1);
    EXPECT_NE(first.err.find("_status/503/launcher-0.2.3.zip> attempt 1 of 11: "),
              std::string::npos)
        << first.err;
}

// A read-only launcher (attrib +r on Windows): its copy in "unziper" is read-only too,
// and both are the launcher's own files: the new launcher replaces the old one, "unziper"
// goes, and no start after it fetches the launcher again.
TEST_F(SelfUpdateTest, AReadOnlyLauncherIsReplacedAndItsCopyRemoved) {
    publishNewLauncher({});
    fs::permissions(inFolder(exe("launcher")), fs::owner_read | fs::owner_exe | fs::group_read);

    const RunResult first = runLauncher();

    expectChainCompleted(first);
    const std::string errors = consoleOutput(m_root / "err-1.txt");
    EXPECT_EQ(errors.find("failed"), std::string::npos) << errors;
    fs::remove(inFolder("tavrik-0.2.x/started"));
    const RunResult again = runLauncher();
    EXPECT_EQ(again.status, 255);
    ASSERT_TRUE(softwareStarted("tavrik-0.2.x")) << again.err;
    EXPECT_EQ(again.out.find("type=<1>"), std::string::npos) << again.out;
    EXPECT_FALSE(fs::exists(inFolder("unziper")));
}

// Started from another current directory, the whole hand-over still happens in the
// launcher's folder: zip, "unziper", the unpacked launcher, and then the install.
TEST_F(SelfUpdateTest, FromAnotherFolderTheChainStaysInTheLauncherFolder) {
    const std::string elsewhere = m_root / "elsewhere";
    fs::create_directories(elsewhere);
    publishNewLauncher({});

    ++m_runs;
    const RunResult first = runToEnd(inFolder(exe("launcher")), {inFolder(exe("launcher"))},
                                     elsewhere, m_root / "out-1.txt", m_root / "err-1.txt");

    expectChainCompleted(first);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "written into the current directory";
}

TEST_F(SelfUpdateTest, LeftOverUnziperFolderIsReplaced) {
    // An interrupted update left a broken copy behind: it must be replaced, not run.
    write_file(inFolder("unziper/" + exe("launcher")), "#!/bin/sh\nexit 3\n");
    fs::permissions(inFolder("unziper/" + exe("launcher")), fs::owner_all);
    write_file(inFolder("unziper/stale.txt"), "stale");
    publishNewLauncher({});

    const RunResult first = runLauncher();

    expectChainCompleted(first);
}

// The hand-over needs the running program, the downloads, the copy's folder and the lock:
// a delete list naming them (or a folder above them) leaves them and says so.
TEST_F(SelfUpdateTest, TheDeleteListNeverRemovesWhatTheHandOverNeeds) {
    write_file(inFolder("obsolete.txt"), "old launcher file");
    publishNewLauncher({exe("launcher"), "./" + exe("launcher"), ".temp",
                        ".temp/launcher-0.2.3.zip", "unziper", "launcher.lock", "obsolete.txt"});

    const RunResult first = runLauncher();

    expectChainCompleted(first);
    EXPECT_FALSE(fs::exists(inFolder("obsolete.txt")));
    for (const std::string& kept : std::vector<std::string>{
             "<" + exe("launcher") + ">", "<./" + exe("launcher") + ">", "<.temp>",
             "<.temp/launcher-0.2.3.zip>", "<unziper>", "<launcher.lock>"}) {
        EXPECT_NE(
            first.err.find("Error[onLauncherDownloaded]: delete_file " + kept + " would remove <"),
            std::string::npos)
            << kept << "\n"
            << first.err;
    }
}

struct BadLauncherArchive {
    const char* name;
    void (*make)(const std::string& zipPath);
    const char* cause;
};

std::ostream& operator<<(std::ostream& out, const BadLauncherArchive& c) {
    return out << c.name;
}

class BadLauncherArchiveTest : public SelfUpdateTest,
                               public ::testing::WithParamInterface<BadLauncherArchive> {};

// An archive that cannot replace the launcher never reaches the hand-over: the old launcher
// stays, shows the launcher stage's error once and fetches the archive once.
TEST_P(BadLauncherArchiveTest, EndsTheUpdateWithOneErrorAndOneDownload) {
    publishNewLauncher({"obsolete.txt"});
    write_file(inFolder("obsolete.txt"), "kept: the update did not happen");
    GetParam().make(m_site + "/launcher-0.2.3.zip");

    const RunResult run = runLauncher();

    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err.find("Error: type="), run.err.rfind("Error: type=")) << run.err;
    EXPECT_NE(run.err.find("Error: type=<1> data=<0.2.3>\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().cause), std::string::npos) << run.err;
    const std::vector<std::string> paths = requestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/launcher-0.2.3.zip"), 1) << paths.size();
    EXPECT_EQ(read_file(inFolder(exe("launcher"))), read_file(CONSOLE_LAUNCHER_0_2_2));
    EXPECT_EQ(read_file(inFolder("obsolete.txt")), "kept: the update did not happen");
    EXPECT_FALSE(fs::exists(inFolder("unziper")));
    EXPECT_FALSE(fs::exists(inFolder(".temp/stage-launcher")));
    EXPECT_FALSE(fs::exists(inFolder("tavrik-0.2.x")));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, BadLauncherArchiveTest,
    ::testing::Values(BadLauncherArchive{"AMaintenancePage",
                                         [](const std::string& zip) {
                                             write_file(zip, "<html><body>Back soon</body></html>");
                                         },
                                         "cannot read archive"},
                      BadLauncherArchive{"WithoutTheLauncher",
                                         [](const std::string& zip) {
                                             test_support::ZipBuilder()
                                                 .file("launcher-notes.txt", "0.2.3")
                                                 .write(zip);
                                         },
                                         "Error[checkStaged]: executable check of <"},
                      BadLauncherArchive{"DamagedLauncherEntry",
                                         [](const std::string& zip) {
                                             test_support::ZipBuilder::damage(
                                                 zip, executableFileName("launcher"), 100);
                                         },
                                         "Error[onError]: type=<1> cause: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A launcher folder named in Chinese, whatever the system's code page: the whole chain
// passes its paths as arguments ("--unzip=", "--notoccupied=", "--remove="), started with
// a path argument of its own.
class ChineseFolderTest : public SelfUpdateTest {
protected:
    ChineseFolderTest() : SelfUpdateTest("游戏/万托星域") {}
};

TEST_F(ChineseFolderTest, SelfUpdateInstallAndStartKeepEveryPathWhole) {
    publishNewLauncher({});

    ++m_runs;
    const RunResult first =
        runToEnd(inFolder(exe("launcher")), {inFolder(exe("launcher")), "--softwarever=tavrik-0.2"},
                 m_folder, m_root / "out-1.txt", m_root / "err-1.txt");

    expectChainCompleted(first);
    EXPECT_NE(first.out.find("softwarever=tavrik-0.2\n"), std::string::npos) << first.out;
}

// The unziper copy on its own, with a ticket as the old launcher issues it: the stub
// program stands in for the new launcher and records how it was started.
class UnzipHandOverTest : public WorkflowTest {
protected:
    RunResult runCopy(const std::vector<std::string>& arguments) {
        fs::create_directories(inFolder("unziper"));
        fs::copy_file(CONSOLE_LAUNCHER_0_2_3, inFolder("unziper/" + exe("launcher")));
        const std::string out = m_root / "copy-out.txt";
        const std::string err = m_root / "copy-err.txt";
        std::vector<std::string> argv{inFolder("unziper/" + exe("launcher"))};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        install::HandOverTicket ticket{m_folder, {}};
        for (const std::string& argument : arguments) {
            if (argument.rfind("--unzip=", 0) == 0)
                ticket.options["unzip"] = argument.substr(8);
        }
        const std::optional<std::string> name = install::issueTicket(inFolder(".temp"), ticket);
        EXPECT_TRUE(name);
        argv.push_back("--ticket=" + name.value_or(""));
        return runToEnd(argv[0], argv, inFolder("unziper"), out, err);
    }
    std::string expectedHandOver() const {
        return m_folder + "\n--notoccupied=" + inFolder("unziper/" + exe("launcher")) +
               "\n--remove=" + inFolder("unziper") + "\n";
    }
    // The stub's record without its last line, the ticket the copy passed on, which must
    // admit exactly the options before it.
    std::string handOverWithoutTicket(const std::string& updateFailed = "") const {
        std::string record = read_file(inFolder("handed-over"));
        const std::size_t last = record.rfind("\n--ticket=");
        EXPECT_NE(last, std::string::npos) << record;
        if (last == std::string::npos)
            return record;
        const std::string name = record.substr(last + 10, record.size() - last - 11);
        record.erase(last + 1);
        const install::InstallResult<install::HandOverTicket> read =
            install::readTicket(inFolder(".temp"), name);
        EXPECT_TRUE(read.ok()) << read.cause();
        const std::optional<install::HandOverTicket> ticket =
            read ? std::optional<install::HandOverTicket>(read.value()) : std::nullopt;
        std::map<std::string, std::string> options{
            {"notoccupied", inFolder("unziper/" + exe("launcher"))},
            {"remove", inFolder("unziper")}};
        if (!updateFailed.empty())
            options["updatefailed"] = updateFailed;
        if (ticket) {
            EXPECT_EQ(ticket->folder.string(), m_folder);
            EXPECT_EQ(ticket->options, options);
        }
        return record;
    }
    bool handedOver() const {
        return test_support::readPutInPlace(inFolder("handed-over"), std::chrono::seconds(60))
            .has_value();
    }
};

TEST_F(UnzipHandOverTest, UnpacksIntoTheLauncherFolderAndStartsTheLauncherThere) {
    fs::create_directories(inFolder(".temp"));
    test_support::ZipBuilder()
        .unixFile(exe("launcher"), stubProgram(), 0755)
        .file("resources/new.txt", "new")
        .write(inFolder(".temp/launcher-0.2.3.zip"));

    const RunResult run =
        runCopy({"--softwarever=tavrik-0.2", "--unzip=" + inFolder(".temp/launcher-0.2.3.zip")});

    EXPECT_EQ(run.status, 255);
    ASSERT_TRUE(handedOver()) << run.err;
    EXPECT_EQ(handOverWithoutTicket(), expectedHandOver());
    EXPECT_EQ(read_file(inFolder("resources/new.txt")), "new");
    EXPECT_FALSE(fs::exists(inFolder("unziper/resources"))) << "unpacked into the copy's folder";
    // No workflow ran: nothing was fetched and the requested version did nothing.
    EXPECT_TRUE(requestedPaths().empty());
    EXPECT_EQ(run.out.rfind("softwarever=tavrik-0.2\nunzip=" +
                                inFolder(".temp/launcher-0.2.3.zip") + "\nticket=hand-over-",
                            0),
              0u)
        << run.out;
}

TEST_F(UnzipHandOverTest, FailedUnpackingStillStartsTheLauncher) {
    write_file(inFolder(exe("launcher")), stubProgram());
    fs::permissions(inFolder(exe("launcher")), fs::owner_all);

    const RunResult run = runCopy({"--unzip=" + inFolder(".temp/missing.zip")});

    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("Error[ExtractZip]: reading archive <" + inFolder(".temp/missing.zip") +
                           "> failed."),
              std::string::npos)
        << run.err;
    ASSERT_TRUE(handedOver()) << run.err;
    // The launcher that stands is told that this update failed.
    EXPECT_EQ(handOverWithoutTicket(inFolder(".temp/missing.zip")),
              expectedHandOver() + "--updatefailed=" + inFolder(".temp/missing.zip") + "\n");
}

} // namespace
} // namespace launcher_test
