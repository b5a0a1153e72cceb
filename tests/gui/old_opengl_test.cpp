// The launcher on a display whose OpenGL is older than 3.0 (Mesa held to an old
// version): it draws with the fixed-function back-end, and its popups look as
// with OpenGL 3.
#include "popup_checks.h"
#include "window_fixture.h"

#include "support/eventually.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace gui_test {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;

struct OldGl {
    const char* name;
    const char* glVersion; // MESA_GL_VERSION_OVERRIDE; null: the driver's own
    const char* glslVersion;
    const char* renderer;
};

void PrintTo(const OldGl& c, std::ostream* out) {
    *out << c.name;
}

// The Mesa overrides for the launcher started by the test, removed afterwards.
class OldOpenGlTest : public LauncherWindowTest, public ::testing::WithParamInterface<OldGl> {
protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        if (GetParam().glVersion != nullptr) {
            ::setenv("MESA_GL_VERSION_OVERRIDE", GetParam().glVersion, 1);
            ::setenv("MESA_GLSL_VERSION_OVERRIDE", GetParam().glslVersion, 1);
        }
    }
    void TearDown() override {
        ::unsetenv("MESA_GL_VERSION_OVERRIDE");
        ::unsetenv("MESA_GLSL_VERSION_OVERRIDE");
        LauncherWindowTest::TearDown();
    }

    std::string stdoutText() const { return test_support::read_file(m_folder / "stdout.txt"); }
};

// The error popup with the server down: the same pixels in every GL version, up
// to a few edge pixels of the glyphs.
TEST_P(OldOpenGlTest, TheErrorPopupLooksAsWithOpenGl3) {
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow(errorPopup());
    ASSERT_NE(window, 0u) << launcher.output();
    EXPECT_NE(stdoutText().find(std::string("renderer=") + GetParam().renderer), std::string::npos)
        << stdoutText();
    const Screenshot shot = capture(windowGeometry(window));
    // "启动失败" centred in the header, the grey message, the button, no bar.
    const Span title = titleSpan(shot);
    EXPECT_NEAR(title.max - title.min, 104, 6);
    EXPECT_NEAR((title.min + title.max) / 2.0, 253, 4);
    EXPECT_GT(shot.count(43, 100, 463, 130, kTextGrey, 40), 100);
    EXPECT_EQ(shot.count(kBarLeft, kBarTop, kBarRight, kBarBottom, kBarTrack, 3), 0);
    for (const auto& [x, y] : {std::pair{2, 2}, {250, 3}, {60, 66}, {503, 60}})
        EXPECT_TRUE(near(shot.at(x, y), headerPixel(x, y))) << "header at " << x << "," << y;

    const Geometry g = windowGeometry(window);
    click(g.x + 440, g.y + 171);
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0);
}

TEST_P(OldOpenGlTest, AFirstInstallShowsTheProgressPopupAndStartsTheSoftware) {
    writeSite(m_site.path(), zipUrl("_slow/120000/"), 600 * 1024);
    startServer();
    ChildProcess& launcher = startLauncher();
    const unsigned long window = waitForWindow();
    ASSERT_NE(window, 0u) << launcher.output();
    const std::optional<Screenshot> shot = partlyFilledBar(window, launcher);
    ASSERT_TRUE(shot) << "no progress frame with a partly filled bar\n" << launcher.output();
    expectProgressPopup(*shot);
    EXPECT_NE(stdoutText().find(std::string("renderer=") + GetParam().renderer), std::string::npos)
        << stdoutText();
    const std::optional<int> status = waitForExit();
    ASSERT_TRUE(status) << launcher.output();
    EXPECT_EQ(*status, 0) << launcher.output();
    EXPECT_TRUE(eventually([&] { return started(); }, 30s)) << launcher.output();
}

INSTANTIATE_TEST_SUITE_P(Mesa, OldOpenGlTest,
                         ::testing::Values(OldGl{"driver", nullptr, nullptr, "opengl3"},
                                           OldGl{"gl30_glsl130", "3.0", "130", "opengl3"},
                                           OldGl{"gl30_glsl120", "3.0", "120", "opengl2"},
                                           OldGl{"gl21_glsl120", "2.1", "120", "opengl2"},
                                           OldGl{"gl14_without_glsl", "1.4", "110", "opengl2"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gui_test
