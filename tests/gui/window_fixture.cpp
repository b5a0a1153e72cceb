/*
 * Carries a window test from an empty folder to a running launcher and collects evidence when the
 * test fails. SetUp fixes the port and the program; a test then writes its site, starts the server
 * if it wants one, installs and runs. The wait helpers poll with a time limit and report through
 * their return value, so callers have to check it. TearDown copies logs out while the temporary
 * folders still exist.
 */
#include "window_fixture.h"

#include "popup_checks.h"

#include "support/eventually.h"
#include "support/test_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace gui_test {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;

namespace {

std::string describe(const Rgb& c) {
    std::ostringstream out;
    out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return out.str();
}

} // namespace

::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance) {
    if (std::abs(actual.r - expected.r) <= tolerance &&
        std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(actual) << " is not " << describe(expected);
}

void LauncherWindowTest::SetUp() {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    m_port = test_support::launcherTestPort();
    if (m_port == 0)
        GTEST_SKIP() << "the launcher is not built for a loopback vendor port";
    // Only a default: a test may set another program before it calls install().
    m_program = test_support::binaryDir() + "/source/app/launcher";
}

void LauncherWindowTest::startServer() {
    m_server = std::make_unique<test_support::VendorServer>(m_site.path(), m_port);
}

// Needs only the port, so a manifest can be written before the server starts. The prefix must end
// with a slash: "_slow/20000/" gives /_slow/20000/vantorium-1.3.0.zip.
std::string LauncherWindowTest::zipUrl(const std::string& prefix) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/" + prefix + "vantorium-1.3.0.zip";
}

void LauncherWindowTest::install() {
    const std::string ca = m_server ? m_server->caFile() : caOfAnotherServer();
    installLauncher(m_folder.path(), m_program, ca);
}

// The reference is to the object held by m_process, so the next call of run() leaves it dangling.
ChildProcess& LauncherWindowTest::run(const std::vector<std::string>& unset) {
    m_process = startInFolder(m_folder / "launcher", m_folder.path(), {}, unset);
    return *m_process;
}

ChildProcess& LauncherWindowTest::startLauncher() {
    install();
    return run();
}

unsigned long LauncherWindowTest::waitForWindow(const Sight& sight) {
    unsigned long window = 0;
    eventually([&] { return (window = findLauncherWindow(m_process->pid())) != 0; }, 30s);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // Callers get 0 and have to stop by themselves.
    EXPECT_NE(window, 0u) << m_process->output();
    if (window != 0)
        (void)waitToSee(window, sight, 60s);
    return window;
}

unsigned long LauncherWindowTest::waitForWindow() {
    return waitForWindow(anyPopup());
}

void LauncherWindowTest::TearDown() {
    if (!HasFailure())
        return;
    const std::filesystem::path kept = failureOutputFolder();
    // Passing an error_code keeps a missing file, such as a log that was never rotated, from
    // throwing and losing the rest.
    for (const char* name : {"stdout.txt", "stderr.txt", "launcher.log", "launcher.log.1"}) {
        std::error_code ignored;
        std::filesystem::copy_file(m_folder / name, kept / name,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    if (m_server) {
        std::ofstream requests(kept / "server-requests.txt");
        for (const std::string& line : m_server->requests())
            requests << line << "\n";
    }
    std::cerr << "What this test saw is kept in " << kept.string() << "\n";
}

std::optional<int> LauncherWindowTest::waitForExit() {
    return m_process->waitForExit(30s);
}

bool LauncherWindowTest::started() const {
    return std::filesystem::exists(m_folder / kStartedMarker);
}

std::string LauncherWindowTest::caOfAnotherServer() {
    // The spare server is not given m_port, so the launcher's own port stays unanswered.
    m_spareServer = std::make_unique<test_support::VendorServer>(m_site.path());
    return m_spareServer->caFile();
}

std::optional<Screenshot> partlyFilledBar(unsigned long window, ChildProcess& process) {
    std::optional<Screenshot> found;
    eventually(
        [&] {
            // A launcher that has ended will draw no more frames, so the wait stops early and the
            // result stays empty.
            if (!process.running())
                return true;
            Screenshot shot = capture(windowGeometry(window));
            // Each strip is 3 columns by 16 rows, hence 48. Full fill at the left end and bare
            // track at the right end mean the bar is neither empty nor complete.
            if (shot.count(kBarLeft, kBarTop, kBarLeft + 3, kBarBottom, kBarFill, 3) == 48 &&
                shot.count(kBarRight - 3, kBarTop, kBarRight, kBarBottom, kBarTrack, 3) == 48)
                found = std::move(shot);
            return found.has_value();
        },
        30s);
    return found;
}

} // namespace gui_test
