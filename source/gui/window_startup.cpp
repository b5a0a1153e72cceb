// Window and graphics start-up.
#include "gui/font_atlas.h"
#include "gui/gui.h"
#include "gui/image.h"
#include "gui/layout/hit_test.h"
#include "gui/popup_frame.h"
#include "gui/renderer.h"
#include "layout/install_layout.h"
#include "platform/window.h"
#include "report/report.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <string>

// Set once the window exists, before GLEW and ImGui are started.
GLFWwindow* s_glfw_window = nullptr;

namespace {

struct WindowSize {
    int width;
    int height;
};

// Client size that becomes about 506 x 206 once the frame is removed. The
// height subtracts the horizontal frame metric, as the window procedure's
// strips do.
WindowSize clientSizeFor(const FrameMetrics& m) {
    // With a padded border of 4, a frame of 4 and a caption of 23, b is 8 and the client size 490
    // x 167.
    const int b = m.paddedBorder + m.frameX;
    return WindowSize{static_cast<int>(kPopupWidth) - 2 * b,
                      static_cast<int>(kPopupHeight) - 2 * b - m.caption};
}

// Both icon images or none: a missing image leaves the default icon.
void setWindowIcon(GLFWwindow* window) {
    const InstallLayout& layout = InstallLayout::ofWindowResources();
    RgbaImage large = loadRgbaImage(layout.iconImage());
    RgbaImage small = loadRgbaImage(layout.smallIconImage());
    if (!large || !small)
        return;
    GLFWimage images[2] = {{large.width, large.height, large.pixels.get()},
                           {small.width, small.height, small.pixels.get()}};
    glfwSetWindowIcon(window, 2, images);
}

// GLFW's text for its latest error, or a note that it gave none.
const char* glfwErrorText() {
    const char* description = nullptr;
    // Fetching the error also clears it, so a second call would find none.
    glfwGetError(&description);
    return description != nullptr ? description : "no error text";
}

// Returns false so that initGui can report and leave in one statement. Call it right after the
// GLFW call that failed, before another one can replace the error.
bool windowFailed(const char* what) {
    report(ReportLevel::Error, "initGui", std::string(what) + ": " + glfwErrorText());
    s_glfw_window = nullptr;
    return false;
}

// The popups place their parts by absolute position, so padding is not needed. ItemSpacing is also
// the gap that drawButtonsRow puts between buttons.
void flattenStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ItemSpacing = ImVec2(0, 0);
    style.ScrollbarRounding = 0;
}

} // namespace

bool initGui() {
    if (!glfwInit())
        return windowFailed("the window system cannot be opened");
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, GLFW_TRUE);
    applyBorderlessWindowHints();

    const WindowSize size = clientSizeFor(frameMetrics());
    GLFWwindow* window = glfwCreateWindow(size.width, size.height, "launcher", nullptr, nullptr);
    if (!window)
        return windowFailed("the window cannot be created");
    prepareBorderlessWindow(window, hitTestWindow);
    setWindowIcon(window);

    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    s_glfw_window = window;
    if (glewInit() != GLEW_OK) {
        report(ReportLevel::Error, "initGui", "GLEW cannot be initialised");
        return false;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = InstallLayout::ofWindowResources().imguiIni();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    if (!initRenderer())
        return false;
    initFontAtlas(ImGui::GetIO(), InstallLayout::ofWindowResources().font());
    flattenStyle();
    return true;
}
