#include "launcher/launcher.h"
#include "startup/command_line.h"
#include "startup/hand_over.h"

#include "platform/process.h"
#include "support/arguments.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace fs = boost::filesystem;
using test_support::ScopedCurrentDir;
using test_support::TempDir;

namespace {

// publicKeys is left out, which the constructor accepts; only a key list that is given but
// malformed makes it throw.
const LauncherSettings s_settings{"https://127.0.0.1:1/version_update_info.xml", "launcher0.2",
                                  "0.2.2"};

// Records the end of the workflow instead of ending the process; its files live in the
// current directory at construction.
class RecordingLauncher : public Launcher {
public:
    RecordingLauncher() : RecordingLauncher(fs::current_path()) {}
    explicit RecordingLauncher(const fs::path& folder)
        : Launcher(s_settings, InstallLayout(folder)) {}
    void onQuit() override { ++quits; }
    void onError(int type, const char* data) override {
        errors.push_back(std::to_string(type) + ":" + data);
    }

    // As the manifest stage leaves it: the file's path and its bytes parsed.
    void useManifest(const std::string& path) {
        manifestPath = path;
        manifestDocument = ManifestDocument::parse(test_support::read_file(path));
    }
    const std::map<std::string, std::string>& commandOptions() const { return options; }
    bool requested() const { return requestedLine.has_value(); }
    const std::string& key() const { return requestedLine->key; }
    const VersionNumber& wanted() const { return requestedLine->version; }
    const std::string& program() const { return exePath; }
    const std::string& chosenKey() const { return softwareKey; }

    int quits = 0;
    std::vector<std::string> errors;
};

struct EmptySettingCase {
    LauncherSettings settings;
};

// Prints the four settings so that a failing row can be recognised, as the rows have no names.
std::ostream& operator<<(std::ostream& out, const EmptySettingCase& c) {
    return out << "'" << c.settings.manifestUrl << "' '" << c.settings.launcherKey << "' '"
               << c.settings.runningVersion << "' '" << c.settings.publicKeys << "'";
}

class LauncherConstructionTest : public ::testing::TestWithParam<EmptySettingCase> {};

TEST_P(LauncherConstructionTest, EmptySettingOrMalformedKeysThrowIntegerZero) {
    // The constructor throws a plain int, which a handler for std::exception would not catch. Rows
    // with an empty setting and rows with malformed keys, 63 digits or a trailing comma, must all
    // end in the handler below.
    try {
        Launcher launcher(GetParam().settings);
        FAIL() << "constructed with an empty setting or malformed keys";
    } catch (int thrown) {
        EXPECT_EQ(thrown, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LauncherConstructionTest,
                         ::testing::Values(EmptySettingCase{{"", "launcher0.2", "0.2.2"}},
                                           EmptySettingCase{{"https://h/x", "", "0.2.2"}},
                                           EmptySettingCase{{"https://h/x", "launcher0.2", ""}},
                                           // Public keys that are not a list of 64 hex digits each.
                                           EmptySettingCase{{"https://h/x", "launcher0.2", "0.2.2",
                                                             std::string(63, 'a')}},
                                           EmptySettingCase{{"https://h/x", "launcher0.2", "0.2.2",
                                                             std::string(64, 'a') + ","}}));

TEST(LauncherConsole, ProgressPrintsFullUnsigned64BitCounts) {
    Launcher launcher(s_settings);
    testing::internal::CaptureStdout();
    // Both counts exceed 32 bits: cut to 32 bits, 5000000000 would print as 705032704. The second
    // is the largest unsigned 64-bit value, which a signed format would print as -1.
    launcher.onProgress(esStageDownloadSoftware, "0.2.5", 5000000000ull, 18446744073709551615ull);
    launcher.onProgress(esStageFetchManifest, "", 0, 4294967296ull);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "onProgress: type=<2> data=<0.2.5> progress=<5000000000/18446744073709551615>\n"
              "onProgress: type=<0> data=<> progress=<0/4294967296>\n");
}

TEST(LauncherConsoleDeathTest, ErrorPrintsOneLineAndExitsMinusOne) {
    Launcher launcher(s_settings);
    // The call runs in a child process because it exits. Unix keeps only the low 8 bits of an exit
    // code, so -1 arrives there as 255, and exitStatusOf supplies the value for the platform.
    EXPECT_EXIT(launcher.onError(esStageUnzipSoftware, "0.10.3"),
                ::testing::ExitedWithCode(test_support::exitStatusOf(-1)),
                "^Error: type=<3> data=<0\\.10\\.3>\n$");
}

TEST(LauncherConsoleDeathTest, QuitExitsMinusOne) {
    Launcher launcher(s_settings);
    // The empty pattern requires that quitting writes nothing to stderr.
    EXPECT_EXIT(launcher.onQuit(), ::testing::ExitedWithCode(test_support::exitStatusOf(-1)), "^$");
}

class InstallOrStartTest : public ::testing::Test {
protected:
    void writeManifest(const std::string& releases) {
        test_support::write_file(m_dir / ".temp/version_update_info.xml",
                                 "<root><launcher0.2 version=\"0.2.2\" url=\"u\"/>" + releases +
                                     "</root>");
        m_launcher.useManifest(".temp/version_update_info.xml");
    }
    TempDir m_dir;
    ScopedCurrentDir m_cwd{m_dir.path()};
    RecordingLauncher m_launcher;
};

TEST_F(InstallOrStartTest, NothingToInstallQuitsAndDeletesTheManifest) {
    struct Case {
        const char* releases;
    };
    // No release of the key; a matching line without a URL; no match and a last entry
    // without a URL.
    for (const Case c : {Case{"<tavrik major=\"0\" minor=\"0\" patch=\"1\" url=\"x\"/>"},
                         Case{"<vantorium major=\"0\" minor=\"0\" patch=\"4\" url=\"\"/>"},
                         Case{"<vantorium major=\"1\" minor=\"2\" patch=\"0\" url=\"x\"/>"
                              "<vantorium major=\"1\" minor=\"3\" patch=\"0\" url=\"\"/>"}}) {
        RecordingLauncher launcher;
        writeManifest(c.releases);
        launcher.useManifest(".temp/version_update_info.xml");
        launcher.installOrStart("vantorium");
        EXPECT_EQ(launcher.quits, 1) << c.releases;
        EXPECT_TRUE(launcher.errors.empty());
        EXPECT_FALSE(fs::exists(".temp/version_update_info.xml"));
        EXPECT_FALSE(fs::exists("vantorium.version")) << "written without a start";
    }
}

// A line at patch 0 without a record starts at once when its executable is there (when it
// is not, the plan installs it: update_plan_test and the workflow tests).
TEST_F(InstallOrStartTest, PatchZeroWithoutRecordStartsItsExecutableAndWritesVersionFile) {
    if (!test_support::hasUnixModes())
        GTEST_SKIP() << "a shell script stands in for the software";
    writeManifest("<vantorium major=\"0\" minor=\"0\" patch=\"0\" url=\"x\"/>");
    test_support::write_file("vantorium-0.0.x/vantorium", "#!/bin/sh\necho started > started\n");
    fs::permissions("vantorium-0.0.x/vantorium", fs::owner_all);
    testing::internal::CaptureStderr();
    m_launcher.installOrStart("vantorium");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_launcher.quits, 1);
    EXPECT_TRUE(m_launcher.errors.empty());
    EXPECT_EQ(m_launcher.chosenKey(), "vantorium");
    EXPECT_EQ(test_support::read_file("vantorium.version"),
              test_support::textModeBytes(
                  "<root>\n    <latest_open major=\"0\" minor=\"0\" />\n</root>\n"));
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(test_support::eventually([] { return fs::exists("vantorium-0.0.x/started"); },
                                         std::chrono::seconds(20)));
}

// The releases come from the bytes the manifest stage read, not from the file afterwards.
TEST_F(InstallOrStartTest, TheReleasesAreReadFromTheBytesReadBefore) {
    if (!test_support::hasUnixModes())
        GTEST_SKIP() << "a shell script stands in for the software";
    writeManifest("<vantorium major=\"0\" minor=\"0\" patch=\"0\" url=\"x\"/>");
    test_support::write_file(".temp/version_update_info.xml", "<root/>");
    test_support::write_file("vantorium-0.0.x/vantorium", "#!/bin/sh\necho started > started\n");
    fs::permissions("vantorium-0.0.x/vantorium", fs::owner_all);
    m_launcher.installOrStart("vantorium");
    EXPECT_TRUE(m_launcher.errors.empty());
    EXPECT_TRUE(test_support::eventually([] { return fs::exists("vantorium-0.0.x/started"); },
                                         std::chrono::seconds(20)));
}

class CommandLineTest : public ::testing::Test {
protected:
    bool parse(std::vector<std::string> arguments, Launcher* launcher = nullptr) {
        test_support::Arguments argv(std::move(arguments));
        s_launcher = launcher ? launcher : &m_launcher;
        return parseCommandLine(argv.argc(), argv.argv());
    }
    // The program and `options` with a ticket of `launcher`'s folder, as a hand-over passes them.
    static std::vector<std::string> ticketed(const Launcher& launcher,
                                             const std::vector<std::string>& options) {
        std::vector<std::string> arguments = withTicket(launcher.getLayout(), options);
        arguments.insert(arguments.begin(), "launcher");
        return arguments;
    }
    RecordingLauncher m_launcher;
};

TEST_F(CommandLineTest, EchoesEveryOptionAndKeepsTheLastValue) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(
        parse({"./launcher", "--softwarever=vantorium-0.3", "stray", "--x=1", "--x=2", "--flag"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "softwarever=vantorium-0.3\nx=1\nx=2\nflag=\n");
    // Each unknown name once, in order, then each argument that is no option; start-up
    // goes on.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning[parseCommandLine]: unknown option <x> ignored.\n"
              "Warning[parseCommandLine]: unknown option <flag> ignored.\n"
              "Warning[parseCommandLine]: argument <stray> ignored: options start with \"--\".\n");
    EXPECT_EQ(m_launcher.program(), "./launcher");
    const std::map<std::string, std::string> expected{
        {"flag", ""}, {"softwarever", "vantorium-0.3"}, {"x", "2"}};
    EXPECT_EQ(m_launcher.commandOptions(), expected);
    EXPECT_TRUE(m_launcher.requested());
    EXPECT_EQ(m_launcher.key(), "vantorium");
    EXPECT_EQ(unsigned(m_launcher.wanted().major), 0u);
    EXPECT_EQ(unsigned(m_launcher.wanted().minor), 3u);
}

TEST_F(CommandLineTest, MalformedSoftwareVersionIsIgnoredWithOneLine) {
    testing::internal::CaptureStderr();
    // The refused value does not stop start-up: the call still returns true, and only the request
    // stays empty.
    ASSERT_TRUE(parse({"launcher", "--softwarever=../evil-0.2"}));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(m_launcher.requested());
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("softwarever <../evil-0.2> ignored"), std::string::npos) << errors;
}

TEST_F(CommandLineTest, RemoveDeletesAFolderWithItsContent) {
    TempDir dir;
    RecordingLauncher launcher(dir.path());
    test_support::write_file(dir / "unziper/launcher", "copy");
    test_support::write_file(dir / "unziper/sub/lib", "lib");
    // The last value counts, and an empty one means absent.
    ASSERT_TRUE(
        parse(ticketed(launcher, {"--remove=" + (dir / "unziper"), "--remove="}), &launcher));
    EXPECT_TRUE(fs::exists(dir / "unziper/sub/lib"));
    // Without its ticket the option is ignored with one line.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(parse({"launcher", "--remove=" + (dir / "unziper")}, &launcher));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning[parseCommandLine]: hand-over options ignored (no ticket); a normal start "
              "follows.\n");
    EXPECT_TRUE(fs::exists(dir / "unziper/sub/lib"));
    ASSERT_TRUE(parse(ticketed(launcher, {"--remove=" + (dir / "unziper")}), &launcher));
    EXPECT_FALSE(fs::exists(dir / "unziper"));
    EXPECT_TRUE(fs::exists(dir.path()));
    // A missing path is no error.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(parse(ticketed(launcher, {"--remove=" + (dir / "unziper")}), &launcher));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CommandLineTest, NoArgumentsEndsStartUp) {
    // These calls bypass parse(), so the global is set by hand.
    s_launcher = &m_launcher;
    EXPECT_FALSE(parseCommandLine(0, nullptr));
    char program[] = "launcher";
    char* argv[] = {program, nullptr};
    // A count of 1 with a null array must be caught before the program name is read.
    EXPECT_FALSE(parseCommandLine(1, nullptr));
    // The program name alone is enough to go on.
    EXPECT_TRUE(parseCommandLine(1, argv));
}

} // namespace
