// The Windows build's launcher.exe in a real window under Wine on the X display, against
// the HTTPS vendor server on the launcher's port. Run by the Windows leg of scripts/test,
// which names the Windows build folder in LAUNCHER_WINDOWS_BUILD (and its WINEPREFIX).
#include "launcher_process.h"
#include "popup_checks.h"
#include "site.h"
#include "x_session.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "support/vendor_server.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui_test {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;
namespace fs = std::filesystem;

class WineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("LAUNCHER_WINDOWS_BUILD");
        if (!std::getenv("DISPLAY") || build == nullptr)
            GTEST_SKIP() << "no X display or no LAUNCHER_WINDOWS_BUILD";
        m_port = test_support::launcherTestPort();
        if (m_port == 0)
            GTEST_SKIP() << "the launcher is not built for a loopback vendor port";
        m_build = build;
        fs::create_directories(m_site);
    }

    // The site: vantorium-1.3.0.zip holding the Windows stub program as "vantorium.exe"
    // (it writes "started" in its folder) and `payloadBytes` stored, and the manifest.
    void writeWindowsSite(const std::string& prefix, std::size_t payloadBytes) {
        const std::string payload = sitePayload(payloadBytes);
        test_support::ZipEntryOptions stored;
        stored.deflate = false;
        const std::string stub = m_build + "/tests/integration/launcher/stub_program.exe";
        test_support::ZipBuilder()
            .file("vantorium.exe", test_support::read_file(stub))
            .file("payload.bin", payload, stored)
            .write(m_site + "/vantorium-1.3.0.zip");
        const std::string zip =
            "https://127.0.0.1:" + std::to_string(m_port) + "/" + prefix + "vantorium-1.3.0.zip";
        test_support::write_file(m_site + "/version_update_info.xml",
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
                                 "  <launcher0.2 version=\"0.2.2\" url=\"" +
                                     zip +
                                     ".unused\"/>\n  <vantorium major=\"1\" minor=\"3\" "
                                     "patch=\"0\" url=\"" +
                                     zip + "\"/>\n</root>\n");
    }

    // Installs launcher.exe in `folder` (below the test's folder).
    void install(const std::string& folder) {
        m_folder = m_root / folder;
        fs::create_directories(m_folder);
        installLauncher(m_folder, m_build + "/source/app/launcher.exe", m_server->caFile());
    }

    // Installs launcher.exe in `folder` and starts it with Wine.
    ChildProcess& start(const std::string& folder) {
        install(folder);
        m_process = startInFolder("/usr/bin/wine", m_folder, {m_folder + "/launcher.exe"});
        return *m_process;
    }

    // Installs launcher.exe in `folder` and starts it by its absolute path from `currentFolder`
    // (both below the test's folder), its output in the test's folder.
    ChildProcess& startFrom(const std::string& folder, const std::string& currentFolder) {
        m_folder = m_root / folder;
        fs::create_directories(m_folder);
        fs::create_directories(m_root / currentFolder);
        installLauncher(m_folder, m_build + "/source/app/launcher.exe", m_server->caFile());
        test_support::ProcessOptions options;
        options.workingDirectory = m_root / currentFolder;
        options.stdoutPath = m_root / "stdout.txt";
        options.stderrPath = m_root / "stderr.txt";
        m_process = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/wine", m_folder + "/launcher.exe"}, options);
        return *m_process;
    }

    // Starts the installed launcher.exe with `arguments` from the console of the test
    // program console_witness, started `how` ("windows" or "wine"); the console's text then
    // comes on the witness's standard output (stdout.txt in the launcher folder).
    ChildProcess& startFromConsole(const std::string& how, const std::string& arguments) {
        std::string dosFolder = "Z:" + m_folder;
        std::replace(dosFolder.begin(), dosFolder.end(), '/', '\\');
        m_process = startInFolder("/usr/bin/wine", m_folder,
                                  {m_build + "/tests/support/console_witness.exe", "60", how,
                                   "\"" + dosFolder + "\\launcher.exe\" " + arguments});
        m_anyProcessWindow = true;
        return *m_process;
    }

    unsigned long waitForWindow(const Sight& sight = anyPopup()) {
        unsigned long window = 0;
        // Started by the witness, launcher.exe runs in a Wine process of its own.
        const auto find = [&] {
            return m_anyProcessWindow ? findVisibleLauncherWindow()
                                      : findLauncherWindow(m_process->pid());
        };
        eventually([&] { return (window = find()) != 0; }, 60s);
        EXPECT_NE(window, 0u) << m_process->output();
        if (window != 0)
            (void)waitToSee(window, sight, 60s);
        return window;
    }

    bool started() const { return fs::exists(fs::u8path(m_folder + "/vantorium-1.3.x/started")); }

    // The first install as the user sees it: the window at its size, the progress popup
    // with a partly filled bar, the launcher's end with 0 and the software's start.
    void expectInstallThroughTheProgressPopup(ChildProcess& launcher) {
        const unsigned long window = waitForWindow();
        ASSERT_NE(window, 0u);
        const Geometry g = windowGeometry(window);
        EXPECT_EQ(g.width, 506);
        EXPECT_EQ(g.height, 206);

        const std::optional<Screenshot> shot = partlyFilledBar(window, launcher);
        ASSERT_TRUE(shot) << "no progress frame with a partly filled bar\n" << launcher.output();
        expectProgressPopup(*shot);

        const std::optional<int> status = launcher.waitForExit(60s);
        ASSERT_TRUE(status) << launcher.output();
        EXPECT_EQ(*status, 0) << launcher.output();
        EXPECT_TRUE(eventually([&] { return started(); }, 30s)) << launcher.output();
    }

    test_support::TempDir m_root{"wine-gui"};
    const std::string m_site = m_root / "site";
    std::string m_folder;
    std::string m_build;
    int m_port = 0;
    std::unique_ptr<test_support::VendorServer> m_server;
    std::unique_ptr<ChildProcess> m_process;
    bool m_anyProcessWindow = false;
};

TEST_F(WineWindowTest, FirstInstallShowsTheProgressPopupThenStartsTheSoftware) {
    writeWindowsSite("_slow/120000/", 600 * 1024);
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    ChildProcess& launcher = start("launcher folder");
    ASSERT_NO_FATAL_FAILURE(expectInstallThroughTheProgressPopup(launcher));
    // Started by the launcher, the software (a GUI program, as vantorium.exe is) runs
    // without a console window; Wine opens one for a console program started this way.
    EXPECT_FALSE(fs::exists(fs::u8path(m_folder + "/vantorium-1.3.x/console-window")));
}

TEST_F(WineWindowTest, AFailedDownloadShowsTheErrorPopupUntilItsButtonIsClicked) {
    // Every attempt gets 100 kB of the zip, then the connection drops.
    writeWindowsSite("_drop/100000/99/_slow/100000/", 600 * 1024);
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    ChildProcess& launcher = start("launcher folder");
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(errorPopupShown(window)) << launcher.output();
    EXPECT_TRUE(launcher.running());

    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171); // "确定"
    const std::optional<int> status = launcher.waitForExit(30s);
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(started());
}

// The window procedure's hit test under Wine: the header answers HTCAPTION, so a real
// press, motion and release there move the window through the system's move loop; over
// "确定" it answers HTCLIENT, so the button gets the press and its click still works.
TEST_F(WineWindowTest, DraggingTheHeaderMovesTheWindowAndTheButtonStillClicks) {
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port); // no manifest
    ChildProcess& launcher = start("launcher folder");
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(errorPopupShown(window)) << launcher.output();
    const Geometry before = windowGeometry(window);

    // In the header band, left of the title and far from the close cross.
    drag(before.x + 100, before.y + 40, before.x + 100 + 70, before.y + 40 + 45);
    const Geometry moved = waitForPosition(window, before.x + 70, before.y + 45);
    EXPECT_EQ(moved.x, before.x + 70) << launcher.output();
    EXPECT_EQ(moved.y, before.y + 45) << launcher.output();
    EXPECT_EQ(moved.width, 506);
    EXPECT_EQ(moved.height, 206);

    // Pressed on "确定" and released off it: no move and no click.
    drag(moved.x + 440, moved.y + 171, moved.x + 340, moved.y + 141);
    EXPECT_TRUE(launcher.running());
    // Events are handled in order: the launcher ending on a click where "确定" stood
    // proves that the press above was the button's and left the window where it was
    // (100 px to the left, the window would not reach under the click).
    click(moved.x + 440, moved.y + 171);
    const std::optional<int> status = launcher.waitForExit(30s);
    ASSERT_TRUE(status) << "\"确定\" was not where the window had been\n" << launcher.output();
    EXPECT_EQ(*status, 0);
}

// Whatever Wine's ANSI code page (it lacks these characters), every path stays whole.
TEST_F(WineWindowTest, ALauncherFolderNamedInChineseInstallsAndStarts) {
    writeWindowsSite("", 64 * 1024);
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    ChildProcess& launcher = start("游戏/万托星域");

    const std::optional<int> status = launcher.waitForExit(60s);
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0) << launcher.output();
    EXPECT_TRUE(eventually([&] { return started(); }, 30s)) << launcher.output();
    EXPECT_FALSE(test_support::read_file(m_folder + "/vantorium.version").empty());
}

// Mesa held to an old OpenGL (no GLSL 1.30) below Wine's opengl32: launcher.exe draws with
// the fixed-function renderer, and the popups look as with OpenGL 3.
class WineOldOpenGlTest : public WineWindowTest {
protected:
    void SetUp() override {
        WineWindowTest::SetUp();
        ::setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
        ::setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
    }
    void TearDown() override {
        ::unsetenv("MESA_GL_VERSION_OVERRIDE");
        ::unsetenv("MESA_GLSL_VERSION_OVERRIDE");
    }
    bool drewWithOpenGl2() const {
        return test_support::read_file(m_folder + "/stdout.txt").find("renderer=opengl2") !=
               std::string::npos;
    }
};

TEST_F(WineOldOpenGlTest, FirstInstallShowsTheProgressPopupThenStartsTheSoftware) {
    writeWindowsSite("_slow/120000/", 600 * 1024);
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    ChildProcess& launcher = start("launcher folder");
    ASSERT_NO_FATAL_FAILURE(expectInstallThroughTheProgressPopup(launcher));
    EXPECT_TRUE(drewWithOpenGl2()) << launcher.output();
}

TEST_F(WineOldOpenGlTest, TheFetchErrorShowsItsPopupAndItsButtonEndsTheLauncher) {
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port); // no manifest
    ChildProcess& launcher = start("launcher folder");
    const unsigned long window = waitForWindow(errorPopup());
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(drewWithOpenGl2()) << launcher.output();
    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171); // "确定"
    const std::optional<int> status = launcher.waitForExit(30s);
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
}

// Started by its absolute path from another current directory, launcher.exe finds its font
// and images (the popup's header and its Chinese title as in its own folder) and writes
// nothing but into its own folder.
TEST_F(WineWindowTest, StartedFromAnotherFolderWorksInItsOwnFolder) {
    writeWindowsSite("_slow/120000/", 600 * 1024);
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    ChildProcess& launcher = startFrom("launcher folder", "elsewhere");
    ASSERT_NO_FATAL_FAILURE(expectInstallThroughTheProgressPopup(launcher));
    EXPECT_FALSE(test_support::read_file(m_folder + "/vantorium.version").empty());
    EXPECT_TRUE(fs::exists(m_folder + "/launcher.log"));
    EXPECT_TRUE(fs::is_empty(m_root / "elsewhere")) << "written into the current directory";
}

// From another current directory, launcher.exe's self-update keeps the whole three-process
// hand-over in its folder: the zip, "unziper" with the copy, the new launcher (the console
// launcher 0.2.3 of the Windows build, which installs "tavrik"), then the install.
TEST_F(WineWindowTest, FromAnotherFolderTheHandOverStaysInTheLauncherFolder) {
    const std::string newLauncher =
        m_build + "/tests/integration/launcher/console_launcher_0_2_3.exe";
    const std::string stub = m_build + "/tests/integration/launcher/stub_program.exe";
    test_support::ZipBuilder()
        .file("launcher.exe", test_support::read_file(newLauncher))
        .write(m_site + "/launcher-0.2.3.zip");
    test_support::ZipBuilder()
        .file("tavrik.exe", test_support::read_file(stub))
        .write(m_site + "/tavrik-1.3.0.zip");
    const std::string base = "https://127.0.0.1:" + std::to_string(m_port) + "/";
    test_support::write_file(m_site + "/version_update_info.xml",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
                             "  <launcher0.2 version=\"0.2.3\" url=\"" +
                                 base +
                                 "launcher-0.2.3.zip\"/>\n  <tavrik major=\"1\" minor=\"3\" "
                                 "patch=\"0\" url=\"" +
                                 base + "tavrik-1.3.0.zip\"/>\n</root>\n");
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    ChildProcess& launcher = startFrom("launcher folder", "elsewhere");

    const std::optional<int> status = launcher.waitForExit(60s);
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0) << launcher.output();
    const std::string marker = m_folder + "/tavrik-1.3.x/started";
    ASSERT_TRUE(eventually([&] { return fs::exists(fs::u8path(marker)); }, 90s))
        << launcher.output() << test_support::read_file(m_folder + "/launcher.log");
    EXPECT_EQ(test_support::read_file(m_folder + "/launcher.exe"),
              test_support::read_file(newLauncher));
    EXPECT_TRUE(eventually([&] { return !fs::exists(m_folder + "/unziper"); }, 30s));
    EXPECT_TRUE(fs::exists(m_folder + "/.temp/launcher-0.2.3.zip"));
    const std::string log = test_support::read_file(m_folder + "/launcher.log");
    EXPECT_NE(log.find("unzip="), std::string::npos) << log;
    EXPECT_NE(log.find("remove="), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(m_root / "elsewhere")) << "written into the current directory";
}

// launcher.exe is a GUI program, so Windows gives it no standard streams even when it is
// started from a console window; it attaches to its parent's console, and "--help" reaches
// it. Started "as Windows does" the launcher has no console and must attach; "as Wine does"
// Wine has handed it the console already, yet no standard streams lead there.
class WineConsoleTest : public WineWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WineConsoleTest, HelpReachesTheConsoleTheLauncherWasStartedFrom) {
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    install("launcher folder");
    ChildProcess& witness = startFromConsole(GetParam(), "--help");
    const std::optional<int> status = witness.waitForExit(90s);
    ASSERT_TRUE(status) << witness.output();
    EXPECT_EQ(*status, 0) << witness.output();
    const std::string console = test_support::read_file(m_folder + "/stdout.txt");
    EXPECT_EQ(console.rfind("Usage: launcher [--softwarever=KEY-MAJOR.MINOR] [--help]\n", 0), 0u)
        << console;
    EXPECT_NE(console.find("\nLog: "), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(m_folder + "/launcher.log")); // "--help" touches nothing
}

// The console gets characters, not bytes: a folder named in Chinese and Cyrillic reads
// whole there, whatever the console's code page (UTF-8 bytes written raw read as mojibake).
TEST_P(WineConsoleTest, AFolderNameOfAnyCharactersReadsWholeInTheConsole) {
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    install("游戏 игра");
    ChildProcess& witness = startFromConsole(GetParam(), "--help");
    const std::optional<int> status = witness.waitForExit(90s);
    ASSERT_TRUE(status) << witness.output();
    EXPECT_EQ(*status, 0) << witness.output();
    const std::string console = test_support::read_file(m_folder + "/stdout.txt");
    EXPECT_NE(console.find("\\游戏 игра\\launcher.log"), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(StartedAs, WineConsoleTest, ::testing::Values("windows", "wine"),
                         [](const auto& info) { return std::string(info.param); });

// The console lines of a run reach that console as they reach the log.
TEST_F(WineWindowTest, AFailedRunsLinesReachTheConsoleItWasStartedFrom) {
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port); // no manifest
    install("launcher folder");
    ChildProcess& witness = startFromConsole("windows", "");
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(errorPopupShown(window)) << witness.output();
    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171); // "确定"
    const std::optional<int> status = witness.waitForExit(60s);
    ASSERT_TRUE(status) << witness.output();
    EXPECT_EQ(*status, 0) << witness.output();

    const std::string console = test_support::read_file(m_folder + "/stdout.txt");
    const std::string log = test_support::read_file(m_folder + "/launcher.log");
    for (const char* line : {"Error[asHttpDownload]: curl_easy_perform failed.\n",
                             "Error[onError]: type=<0> cause: transfer, HTTP status 404"}) {
        EXPECT_NE(console.find(line), std::string::npos) << console;
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// A launcher folder that cannot be written (a protected folder on Windows): the lock file
// cannot be made, and the first stage, which writes the manifest there, fails with its
// popup "启动失败" instead of ending silently; "确定" ends the launcher.
TEST_F(WineWindowTest, ALauncherFolderThatCannotBeWrittenShowsTheFirstStagesError) {
    writeWindowsSite("", 64 * 1024);
    m_server = std::make_unique<test_support::VendorServer>(m_site, m_port);
    install("launcher folder");
    const std::set<std::string> before = folderEntries(m_folder);
    const UnwritableFolder unwritable(m_folder);
    if (!unwritable.set())
        GTEST_SKIP() << "chattr +i is not possible here (needs CAP_LINUX_IMMUTABLE)";
    test_support::ProcessOptions options;
    options.workingDirectory = m_folder;
    options.stdoutPath = m_root / "stdout.txt";
    options.stderrPath = m_root / "stderr.txt";
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/wine", m_folder + "/launcher.exe"}, options);
    ChildProcess& launcher = *m_process;

    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u) << test_support::read_file(m_root / "stderr.txt");
    ASSERT_TRUE(errorPopupShown(window)) << test_support::read_file(m_root / "stderr.txt");
    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171); // "确定"
    const std::optional<int> status = launcher.waitForExit(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    const std::string errors = test_support::read_file(m_root / "stderr.txt");
    EXPECT_NE(errors.find("Error[onError]: type=<0> cause: lock <"), std::string::npos) << errors;
    EXPECT_EQ(folderEntries(m_folder), before);
    EXPECT_TRUE(m_server->requests().empty());
}

} // namespace
} // namespace gui_test
