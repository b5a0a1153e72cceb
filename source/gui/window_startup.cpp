// Window and graphics start-up.
#include "events/ui_state.h"
#include "gui/gui.h"
#include "gui/hit_test.h"
#include "gui/image.h"
#include "gui/popup_frame.h"
#include "layout/install_layout.h"
#include "platform/file_open.h"
#include "platform/window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>

namespace {

constexpr const char* kFontName = "resources/fonts/msyh.ttf"; // as the warning names it
constexpr float kFontPixels = 32.0f;
constexpr float kFontScale = 0.625f; // 20 px text from glyphs rasterised at 32

struct WindowSize {
    int width;
    int height;
};

// Client size that becomes about 506 x 206 once the frame is removed. The
// height subtracts the horizontal frame metric, as the window procedure's
// strips do.
WindowSize clientSizeFor(const FrameMetrics& m) {
    const int b = m.paddedBorder + m.frameX;
    return WindowSize{static_cast<int>(kPopupWidth) - 2 * b,
                      static_cast<int>(kPopupHeight) - 2 * b - m.caption};
}

// Both icon images or none: a missing image leaves the default icon.
void setWindowIcon(GLFWwindow* window) {
    const InstallLayout& layout = InstallLayout::ofRunningExecutable();
    RgbaImage large = loadRgbaImage(layout.iconImage());
    RgbaImage small = loadRgbaImage(layout.smallIconImage());
    if (!large || !small)
        return;
    GLFWimage images[2] = {{large.width, large.height, large.pixels.get()},
                           {small.width, small.height, small.pixels.get()}};
    glfwSetWindowIcon(window, 2, images);
}

bool fileReadable(const boost::filesystem::path& path) {
    return openFile(path, "rb") != nullptr;
}

void loadFont(ImGuiIO& io) {
    ImFont* font = nullptr;
    const boost::filesystem::path fontPath = InstallLayout::ofRunningExecutable().font();
    if (fileReadable(fontPath)) {
        font = io.Fonts->AddFontFromFileTTF(pathUtf8(fontPath).c_str(), kFontPixels, nullptr,
                                            io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
    }
    if (!font) {
        std::fprintf(stderr, "Warning: font %s not found, using the built-in font.\n", kFontName);
        ImFontConfig config;
        config.SizePixels = kFontPixels; // same metrics as the real font
        font = io.Fonts->AddFontDefault(&config);
    }
    io.FontDefault = font;
    font->Scale = kFontScale;
}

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
    if (!glfwInit()) {
        s_glfw_window = nullptr;
        return false;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, GLFW_TRUE);
    applyBorderlessWindowHints();

    const WindowSize size = clientSizeFor(frameMetrics());
    GLFWwindow* window = glfwCreateWindow(size.width, size.height, "launcher", nullptr, nullptr);
    if (!window) {
        s_glfw_window = nullptr;
        return false;
    }
    prepareBorderlessWindow(window, hitTestWindow);
    setWindowIcon(window);

    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    s_glfw_window = window;
    if (glewInit() != GLEW_OK)
        return false;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = InstallLayout::ofRunningExecutable().imguiIni();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    loadFont(ImGui::GetIO());
    flattenStyle();
    return true;
}
