// The Windows build's programs as Windows sees them before it runs them: the PE headers of
// launcher.exe and vantorium.exe (read with mingw's objdump). Run by the Windows leg of
// scripts/test, which names the Windows build folder in LAUNCHER_WINDOWS_BUILD and the
// Wine prefix in WINEPREFIX.
#include "x_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gui_test {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct PeFacts {
    std::string subsystem; // the header's Subsystem field as objdump prints it
    std::vector<std::string> dlls;
};

PeFacts peFacts(const std::string& program) {
    std::istringstream in(run("i686-w64-mingw32-objdump -p '" + program + "'"));
    PeFacts facts;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "Subsystem")
            std::getline(words >> std::ws, facts.subsystem);
        else if (first == "DLL" && line.find("DLL Name: ") != std::string::npos)
            facts.dlls.push_back(line.substr(line.find("DLL Name: ") + 10));
    }
    return facts;
}

// The DLLs that Windows itself provides, as the Wine prefix holds them (Wine implements
// Windows' own DLLs only), lower case.
std::set<std::string> systemDlls() {
    const char* prefix = std::getenv("WINEPREFIX");
    const fs::path windows =
        fs::path(prefix ? prefix : std::string(std::getenv("HOME")) + "/.wine") / "drive_c" /
        "windows";
    std::set<std::string> names;
    for (const char* folder : {"system32", "syswow64"}) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(windows / folder, error))
            names.insert(lower(entry.path().filename().string()));
    }
    return names;
}

class WindowsProgramTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* build = std::getenv("LAUNCHER_WINDOWS_BUILD");
        if (build == nullptr)
            GTEST_SKIP() << "no LAUNCHER_WINDOWS_BUILD";
        m_program = std::string(build) + "/" + GetParam();
        ASSERT_TRUE(fs::exists(m_program)) << m_program;
    }
    std::string m_program;
};

// The GUI subsystem (2): Windows opens no console window for the program, neither when it
// is started from Explorer nor when the launcher starts it.
TEST_P(WindowsProgramTest, IsAGuiSubsystemProgram) {
    EXPECT_EQ(peFacts(m_program).subsystem, "00000002\t(Windows GUI)");
}

// Everything else is linked in: nothing but Windows' own DLLs has to be shipped or copied
// by the self-update.
TEST_P(WindowsProgramTest, ImportsOnlyWindowsOwnDlls) {
    const std::set<std::string> system = systemDlls();
    ASSERT_TRUE(system.count("kernel32.dll")) << "no Wine prefix with its system folder";
    const PeFacts facts = peFacts(m_program);
    EXPECT_FALSE(facts.dlls.empty());
    for (const std::string& dll : facts.dlls)
        EXPECT_TRUE(system.count(lower(dll))) << dll << " is not a Windows DLL";
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowsProgramTest,
                         ::testing::Values("source/app/launcher.exe",
                                           "tools/demo_software/vantorium.exe"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "launcher" : "vantorium");
                         });

} // namespace
} // namespace gui_test
