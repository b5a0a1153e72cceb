// The vendor's path end to end: releases published with tools/publish, served
// over HTTPS, installed by the real launcher on the X display; then a new
// launcher and a new patch, which the launcher takes through its self-update.

#include "tool_process.h"

#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_settings.h"
#include "support/vendor_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace {

namespace fs = boost::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The build installed into `prefix` with `cmake --install`, as a vendor ships it.
void installBuild(const std::string& prefix) {
    const test_support::ProcessResult result = test_support::runProcess(
        {TOOLS_CMAKE_COMMAND, "--install", test_support::binaryDir(), "--prefix", prefix});
    ASSERT_EQ(result.status, 0) << result.output;
}

// Every file of an install folder, relative to it.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (fs::is_regular_file(entry.path())) {
            files.push_back(fs::relative(entry.path(), folder).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Copies an install folder; with `program`, that launcher replaces the installed one,
// stripped as `cmake --install` strips it.
void copyInstall(const std::string& from, const std::string& to, const std::string& program = "") {
    for (const std::string& file : filesIn(from)) {
        fs::create_directories(fs::path(to + "/" + file).parent_path());
        fs::copy_file(from + "/" + file, to + "/" + file, fs::copy_option::overwrite_if_exists);
    }
    if (!program.empty()) {
        fs::copy_file(program, to + "/launcher", fs::copy_option::overwrite_if_exists);
        const test_support::ProcessResult stripped =
            test_support::runProcess({"strip", "--strip-all", to + "/launcher"});
        ASSERT_EQ(stripped.status, 0) << stripped.output;
    }
}

// A software build folder of the demo program at `version`, with release notes.
std::string softwareBuild(const TempDir& temp, const std::string& version) {
    const std::string folder = temp / ("build-" + version);
    tools_test::installDemoSoftware(folder);
    write_file(folder + "/version.txt", version + "\n");
    write_file(folder + "/notes-" + version + ".txt", "notes\n");
    return folder;
}

// Kills what still runs from `folder` (a launcher left on an error popup).
void killProcessesIn(const std::string& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        boost::system::error_code ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe.string().rfind(folder + "/", 0) == 0) {
            kill(std::atoi(entry.path().filename().c_str()), SIGKILL);
        }
    }
}

class VendorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            GTEST_SKIP() << "needs DISPLAY";
        }
        fs::create_directories(m_temp / "site");
        m_server = std::make_unique<test_support::VendorServer>(m_temp / "site",
                                                                test_support::launcherTestPort());
        ASSERT_NO_FATAL_FAILURE(installBuild(m_temp / "launcher-current"));
        copyInstall(m_temp / "launcher-current", m_app);
        fs::copy_file(m_server->caFile(), m_app + "/curl-ca-bundle.crt");
    }

    void TearDown() override { killProcessesIn(m_app); }

    void publish(std::vector<std::string> args) {
        args.insert(args.end(), {"--site", m_temp / "site", "--base-url", m_server->url("")});
        const test_support::ProcessResult result = tools_test::runPublish(args);
        ASSERT_EQ(result.status, 0) << result.output;
    }

    // Runs the installed launcher and waits (up to a minute) until the software
    // it ends up starting has run; returns the marker file's content.
    std::string runLauncher() {
        const std::string marker = m_app + "/vantorium-0.2.x/vantorium-started.txt";
        fs::remove(marker);
        test_support::ProcessOptions options;
        options.workingDirectory = m_app;
        options.setEnv["VANTORIUM_WINDOW_SECONDS"] = "0";
        const test_support::ProcessResult first =
            test_support::runProcess({m_app + "/launcher"}, options, std::chrono::seconds(60));
        EXPECT_EQ(first.status, 0) << first.output;
        std::string content;
        const bool ended = test_support::eventually(
            [&] {
                content = fs::exists(marker) ? read_file(marker) : "";
                return content.find("ended at") != std::string::npos;
            },
            std::chrono::seconds(60));
        return ended ? content : "";
    }

    TempDir m_temp{"tools-e2e"};
    const std::string m_app = m_temp / "app";
    std::unique_ptr<test_support::VendorServer> m_server;
};

TEST_F(VendorEndToEnd, InstallsThePublishedReleaseThenUpdatesLauncherAndSoftware) {
    // What the vendor ships: the program and its resources, nothing of the build; the
    // program stripped, or the first publish below refuses it.
    const std::vector<std::string> shipped = filesIn(m_temp / "launcher-current");
    EXPECT_EQ(shipped.front(), "launcher");
    for (const std::string& file : shipped) {
        EXPECT_TRUE(file == "launcher" || file.rfind("resources/fonts/", 0) == 0 ||
                    file.rfind("resources/textures/", 0) == 0)
            << file;
    }
    ASSERT_NO_FATAL_FAILURE(
        copyInstall(m_temp / "launcher-current", m_temp / "launcher-next", TOOLS_NEXT_LAUNCHER));
    ASSERT_NO_FATAL_FAILURE(
        publish({"launcher", "--key", TOOLS_LAUNCHER_KEY, "--version", TOOLS_LAUNCHER_VERSION,
                 "--from", m_temp / "launcher-current"}));
    ASSERT_NO_FATAL_FAILURE(publish({"software", "--key", "vantorium", "--version", "0.1.7",
                                     "--from", softwareBuild(m_temp, "0.1.7")}));
    ASSERT_NO_FATAL_FAILURE(publish({"software", "--key", "vantorium", "--version", "0.2.4",
                                     "--from", softwareBuild(m_temp, "0.2.4")}));

    // First start: the newest line is installed and started.
    const std::string first = runLauncher();
    EXPECT_EQ(first.rfind("vantorium 0.2.4 started at ", 0), 0u) << first;
    EXPECT_EQ(read_file(m_app + "/vantorium.version"),
              "<root>\n    <latest_open major=\"0\" minor=\"2\" />\n"
              "    <software major=\"0\" minor=\"2\" patch=\"4\" />\n</root>\n");
    EXPECT_TRUE(fs::exists(m_app + "/vantorium-0.2.x/notes-0.2.4.txt"));

    // A new launcher and a new patch that drops the old notes.
    ASSERT_NO_FATAL_FAILURE(
        publish({"launcher", "--key", TOOLS_LAUNCHER_KEY, "--version", TOOLS_NEXT_LAUNCHER_VERSION,
                 "--from", m_temp / "launcher-next"}));
    ASSERT_NO_FATAL_FAILURE(
        publish({"software", "--key", "vantorium", "--version", "0.2.5", "--delete",
                 "notes-0.2.4.txt", "--from", softwareBuild(m_temp, "0.2.5")}));
    const std::string second = runLauncher();
    EXPECT_EQ(second.rfind("vantorium 0.2.5 started at ", 0), 0u) << second;
    // The next launcher as published, a byte for byte copy of the stripped program.
    EXPECT_EQ(read_file(m_app + "/launcher"), read_file(m_temp / "launcher-next/launcher"));
    EXPECT_FALSE(fs::exists(m_app + "/unziper"));
    EXPECT_FALSE(fs::exists(m_app + "/vantorium-0.2.x/notes-0.2.4.txt"));
    EXPECT_TRUE(fs::exists(m_app + "/vantorium-0.2.x/notes-0.2.5.txt"));
    EXPECT_NE(read_file(m_app + "/vantorium.version").find("patch=\"5\""), std::string::npos);

    const std::vector<std::string> requests = m_server->requests();
    const std::string zip =
        std::string("GET /") + TOOLS_LAUNCHER_KEY + "-" + TOOLS_NEXT_LAUNCHER_VERSION + ".zip 200";
    EXPECT_NE(std::find(requests.begin(), requests.end(), zip), requests.end());
    // The installed line is patched: the release's file list, then only the changed entries
    // of its zip by range requests, never the whole zip.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /vantorium-0.2.5.files 200"),
              requests.end());
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const std::string& line) {
        return line.rfind("GET /vantorium-0.2.5.zip 206 range=", 0) == 0;
    }));
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "GET /vantorium-0.2.5.zip 200"),
              requests.end());
}

} // namespace
