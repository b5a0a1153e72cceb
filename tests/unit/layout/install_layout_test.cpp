#include "layout/install_layout.h"
#include "layout/path_inside.h"
#include "platform/process.h"

#include "support/files.h"
#include "support/platform_facts.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using test_support::TempDir;

namespace {

// Parameterised cases are named by their index; the case itself prints on failure.
VersionNumber version(unsigned major, unsigned minor, unsigned patch) {
    VersionNumber v;
    v.major = static_cast<std::uint8_t>(major);
    v.minor = static_cast<std::uint8_t>(minor);
    v.patch = static_cast<std::uint8_t>(patch);
    return v;
}

// An absolute folder on every system: "/opt/my launcher", or that on the current drive.
fs::path absoluteFolder(const std::string& name) {
    return fs::current_path().root_path() / name;
}

TEST(LauncherNames, NumbersPrintAsDecimalNotCharacters) {
    const fs::path base = absoluteFolder("opt/my launcher");
    const InstallLayout layout(base);
    EXPECT_EQ(versionText(version(0, 2, 5)), "0.2.5");
    EXPECT_EQ(versionText(version(65, 10, 255)), "65.10.255");
    EXPECT_EQ(layout.lineFolder("vantorium", version(0, 10, 3)), base / "vantorium-0.10.x");
    EXPECT_EQ(layout.lineFolder("vantorium", version(255, 0, 0)), base / "vantorium-255.0.x");
    EXPECT_EQ(layout.lineExecutable("vantorium", version(0, 2, 1)),
              base / "vantorium-0.2.x" / executableFileName("vantorium"));
}

// Every name of the layout lies in the launcher's folder, whatever the current directory.
TEST(InstallLayoutTest, EveryNameIsBelowTheLauncherFolder) {
    const fs::path base = absoluteFolder("opt/l");
    const InstallLayout layout(base);
    const VersionNumber v = version(0, 2, 7);
    const std::pair<fs::path, const char*> names[] = {
        {layout.downloads(), ".temp"},
        {layout.unziper(), "unziper"},
        {layout.versionFile("vantorium"), "vantorium.version"},
        {layout.trustFile(), "curl-ca-bundle.crt"},
        {layout.font(), "resources/fonts/msyh.ttf"},
        {layout.iconImage(), "resources/textures/logo.png"},
        {layout.smallIconImage(), "resources/textures/logo-small.png"},
        {layout.popupBackgroundImage(), "resources/textures/popup_bg.png"},
        {layout.imguiIni(), "imgui.ini"},
        {layout.lockFile(), "launcher.lock"},
        {layout.logFile(), "launcher.log"},
        {layout.manifestSerial(), "manifest.serial"},
        {layout.installId(), "install.id"},
        {layout.stagingFolder("vantorium", v), ".temp/stage-vantorium-0.2.x"},
        {layout.launcherStagingFolder(), ".temp/stage-launcher"},
        {layout.setAsideFolder("vantorium", v), ".temp/old-vantorium-0.2.x"},
        {layout.keptLauncherFolder(), ".temp/old-launcher"},
    };
    for (const auto& [made, expected] : names)
        EXPECT_EQ(made, base / expected);
}

// What an entry of the downloads folder stages or sets aside, as recovery reads it.
TEST(InstallLayoutTest, AStagedEntryNamesItsFolder) {
    const std::pair<const char*, std::optional<std::string>> entries[] = {
        {"stage-vantorium-0.2.x", "vantorium-0.2.x"},
        {"old-vantorium-0.2.x", "vantorium-0.2.x"},
        {"stage-launcher", "launcher"},
        {"old-launcher", "launcher"},
        {"stage-", std::nullopt},
        {"old-", std::nullopt},
        {"vantorium-0.2.x", std::nullopt},
        {"xstage-vantorium-0.2.x", std::nullopt},
        {"release.zip", std::nullopt},
    };
    for (const auto& [entry, folder] : entries)
        EXPECT_EQ(stagedFolderName(entry), folder) << entry;
}

TEST(InstallLayoutTest, ARelativeFolderIsAnchoredOnceAtConstruction) {
    TempDir dir;
    std::optional<InstallLayout> layout;
    {
        test_support::ScopedCurrentDir inDir(dir.path());
        layout.emplace("app");
    }
    EXPECT_EQ(layout->downloads(), fs::path(dir.path()) / "app/.temp");
}

// The process's own layout is the test program's folder, not the current directory.
TEST(InstallLayoutTest, TheRunningExecutableAnchorsTheProcessLayout) {
    TempDir dir;
    test_support::ScopedCurrentDir inDir(dir.path());
    const fs::path self = test_support::testExecutable();
    EXPECT_EQ(InstallLayout::ofRunningExecutable().launcherFolder(), self.parent_path());
}

struct InsideCase {
    const char* listed;
    const char* expected; // below base; null: refused
};

std::ostream& operator<<(std::ostream& out, const InsideCase& c) {
    return out << "'" << c.listed << "'";
}

class ResolveInsideTest : public ::testing::TestWithParam<InsideCase> {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "base/sub");
        fs::create_directories(m_dir / "outside");
        // A link inside base that leads out of it.
        fs::create_directory_symlink(fs::path(m_dir.path()) / "outside", m_dir / "base/out");
    }
    TempDir m_dir;
};

TEST_P(ResolveInsideTest, RefusesPathsThatLeaveTheBase) {
    const InsideCase& c = GetParam();
    const fs::path base = m_dir / "base";
    // Wine makes the link, but Boost's canonical() does not follow it there.
    boost::system::error_code error;
    const std::string listed = c.listed;
    if ((listed.rfind("out/", 0) == 0 || listed.rfind("out\\", 0) == 0) &&
        fs::canonical(base / "out", error) != fs::canonical(m_dir / "outside"))
        GTEST_SKIP() << "folder links are not resolved on this system";
    const std::optional<fs::path> target = resolveInside(base, c.listed);
    if (c.expected == nullptr) {
        EXPECT_FALSE(target) << c.listed << " -> " << *target;
    } else {
        ASSERT_TRUE(target) << c.listed;
        EXPECT_EQ(*target, base / c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveInsideTest,
    ::testing::Values(InsideCase{"old.txt", "old.txt"}, InsideCase{"sub/old.dat", "sub/old.dat"},
                      InsideCase{"./sub/../old.txt", "old.txt"},
                      InsideCase{"missing/deeper/file", "missing/deeper/file"},
                      // The link itself may go; nothing through it.
                      InsideCase{"out", "out"}, InsideCase{"out/victim.txt", nullptr},
                      InsideCase{"", nullptr}, InsideCase{".", nullptr},
                      InsideCase{"sub/..", nullptr}, InsideCase{"..", nullptr},
                      InsideCase{"../outside/victim.txt", nullptr},
                      InsideCase{"sub/../../outside", nullptr}, InsideCase{"/etc/passwd", nullptr},
                      InsideCase{"/", nullptr},
                      // A backslash separates on every platform, so a name means one thing.
                      InsideCase{"sub\\old.dat", "sub/old.dat"}, InsideCase{"..\\outside", nullptr},
                      InsideCase{"C:/x", nullptr}, InsideCase{"out\\victim.txt", nullptr}));

// The other users of the one check: plain names (software keys, download names).
TEST(PlainName, OnePartThatStaysInside) {
    const std::pair<const char*, bool> cases[] = {
        {"vantorium", true}, {"a.b", true},   {"", false},   {".", false},   {"..", false},
        {"a/b", false},      {"a\\b", false}, {"/a", false}, {"c:a", false}, {"a/", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(isPlainName(name), plain) << name;
}

} // namespace
