// Which installed line a start without the manifest would start.
#include "launcher/launcher.h"
#include "platform/process.h"
#include "startup/command_line.h"

#include "support/arguments.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The manifest address points at the local machine, so no row depends on an outside server.
const LauncherSettings s_settings{"https://127.0.0.1:1/version_update_info.xml", "launcher0.2",
                                  "0.2.2"};

// One installation and one command line, with the line that should be offered for them. A null
// version file is not written at all, and a null softwarever leaves the option off the command
// line.
struct OfflineCase {
    const char* name;
    const char* vantoriumFile;      // vantorium.version, or null
    const char* tavrikFile;         // tavrik.version, or null
    std::vector<const char*> lines; // line folders whose executable exists
    const char* softwarever;        // the command line's, or null
    const char* expected;           // "key-major.minor", or null for none
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as OfflineCase. Without it a failing row would print as raw bytes.
void PrintTo(const OfflineCase& c, std::ostream* out) {
    *out << c.name;
}

// Records two lines, 1.3 at patch 2 and 1.2 at patch 0, and names 1.3 as the one to open. Rows
// vary which of the two has an executable.
const char* const s_vantorium = "<root><latest_open major=\"1\" minor=\"3\"/>"
                                "<software major=\"1\" minor=\"3\" patch=\"2\"/>"
                                "<software major=\"1\" minor=\"2\" patch=\"0\"/></root>";
const char* const s_tavrik = "<root><latest_open major=\"0\" minor=\"2\"/>"
                             "<software major=\"0\" minor=\"2\" patch=\"1\"/></root>";

class OfflineLineTest : public ::testing::TestWithParam<OfflineCase> {};

TEST_P(OfflineLineTest, OnlyARecordedLineWithItsExecutableIsOffered) {
    const OfflineCase& c = GetParam();
    test_support::TempDir dir;
    if (c.vantoriumFile)
        test_support::write_file(dir / "vantorium.version", c.vantoriumFile);
    if (c.tavrikFile)
        test_support::write_file(dir / "tavrik.version", c.tavrikFile);
    for (const char* line : c.lines) {
        const std::string folder = line;
        const std::string key = folder.substr(0, folder.find('-'));
        test_support::write_file(dir / (folder + ".x/" + executableFileName(key)), "#!/bin/sh\n");
    }
    Launcher launcher(s_settings, InstallLayout(dir.path()));
    std::vector<std::string> arguments{"launcher"};
    if (c.softwarever)
        arguments.push_back(std::string("--softwarever=") + c.softwarever);
    test_support::Arguments argv(arguments);
    const std::optional<CommandLine> line = readCommandLine(argv.argc(), argv.argv());
    ASSERT_TRUE(line);
    launcher.acceptCommandLine(*line);

    const std::optional<RequestedLine> offered = launcher.installedLineToStart("vantorium");
    if (!c.expected) {
        EXPECT_FALSE(offered) << offered->key;
        return;
    }
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->key + "-" + std::to_string(offered->version.major) + "." +
                  std::to_string(offered->version.minor),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OfflineLineTest,
    ::testing::Values(
        OfflineCase{
            "latest_open", s_vantorium, nullptr, {"vantorium-1.3"}, nullptr, "vantorium-1.3"},
        OfflineCase{"nothing_installed", nullptr, nullptr, {}, nullptr, nullptr},
        OfflineCase{
            "executable_missing", s_vantorium, nullptr, {"vantorium-1.2"}, nullptr, nullptr},
        OfflineCase{"folder_not_recorded",
                    "<root><latest_open major=\"1\" minor=\"3\"/></root>",
                    nullptr,
                    {"vantorium-1.3"},
                    nullptr,
                    nullptr},
        OfflineCase{"requested_and_installed",
                    s_vantorium,
                    nullptr,
                    {"vantorium-1.3", "vantorium-1.2"},
                    "vantorium-1.2",
                    "vantorium-1.2"},
        OfflineCase{"requested_other_key",
                    s_vantorium,
                    s_tavrik,
                    {"vantorium-1.3", "tavrik-0.2"},
                    "tavrik-0.2",
                    "tavrik-0.2"},
        OfflineCase{"requested_not_installed",
                    s_vantorium,
                    nullptr,
                    {"vantorium-1.3"},
                    "vantorium-1.2",
                    "vantorium-1.3"},
        OfflineCase{"requested_unrecorded_fallback_none",
                    nullptr,
                    nullptr,
                    {"vantorium-1.2"},
                    "vantorium-1.2",
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
