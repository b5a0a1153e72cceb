// Window and graphics start-up.
#include "events/ui_state.h"
#include "gui/gui.h"
#include "gui/hit_test.h"
#include "gui/image.h"
#include "gui/popup_frame.h"
#include "platform/window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>

namespace {

constexpr const char* kFontPath = "resources/fonts/msyh.ttf";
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
    RgbaImage large = loadRgbaImage("resources/textures/logo.png");
    RgbaImage small = loadRgbaImage("resources/textures/logo-small.png");
    if (!large || !small)
        return;
    GLFWimage images[2] = {{large.width, large.height, large.pixels.get()},
                           {small.width, small.height, small.pixels.get()}};
    glfwSetWindowIcon(window, 2, images);
}

bool fileReadable(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

void loadFont(ImGuiIO& io) {
    ImFont* font = nullptr;
    if (fileReadable(kFontPath)) {
        font = io.Fonts->AddFontFromFileTTF(kFontPath, kFontPixels, nullptr,
                                            io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
    }
    if (!font) {
        std::fprintf(stderr, "Warning: font %s not found, using the built-in font.\n", kFontPath);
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
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    loadFont(ImGui::GetIO());
    flattenStyle();
    return true;
}
