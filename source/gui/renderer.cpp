// The choice between ImGui's OpenGL 3 and OpenGL 2 back-ends.
#include "gui/renderer.h"

#include "report/report.h"

#include <GL/glew.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <string>

namespace {

bool s_shaders = true;

// "major.minor" at the start of a GL version string (after "OpenGL ES " and
// the like), as major * 100 + minor; 0 when there is none.
int versionNumber(const char* text) {
    if (text == nullptr)
        return 0;
    while (*text != '\0' && (*text < '0' || *text > '9'))
        ++text;
    int major = 0;
    int minor = 0;
    if (std::sscanf(text, "%d.%d", &major, &minor) != 2)
        return 0;
    // GLSL minors have two digits ("1.30"), GL minors one ("3.0").
    if (minor < 10)
        minor *= 10;
    return major * 100 + minor;
}

const char* glString(GLenum name) {
    return reinterpret_cast<const char*>(glGetString(name));
}

} // namespace

bool supportsShaderRenderer(const char* glVersion, const char* glslVersion) {
    return versionNumber(glVersion) >= 300 && versionNumber(glslVersion) >= 130;
}

bool initRenderer() {
    const char* gl = glString(GL_VERSION);
    const char* glsl = glString(GL_SHADING_LANGUAGE_VERSION);
    s_shaders = supportsShaderRenderer(gl, glsl);
    reportLine(ReportLevel::Output, std::string("renderer=") + (s_shaders ? "opengl3" : "opengl2") +
                                        " (GL " + (gl != nullptr ? gl : "unknown") + ", GLSL " +
                                        (glsl != nullptr ? glsl : "none") + ")");
    const bool ready =
        s_shaders ? ImGui_ImplOpenGL3_Init("#version 130") : ImGui_ImplOpenGL2_Init();
    if (!ready)
        report(ReportLevel::Error, "initGui", "the OpenGL renderer cannot be initialised");
    return ready;
}

void rendererNewFrame() {
    if (s_shaders)
        ImGui_ImplOpenGL3_NewFrame();
    else
        ImGui_ImplOpenGL2_NewFrame();
}

void rendererDrawData(ImDrawData* data) {
    if (s_shaders)
        ImGui_ImplOpenGL3_RenderDrawData(data);
    else
        ImGui_ImplOpenGL2_RenderDrawData(data);
}

void rendererDestroyFontsTexture() {
    if (s_shaders)
        ImGui_ImplOpenGL3_DestroyFontsTexture();
    else
        ImGui_ImplOpenGL2_DestroyFontsTexture();
}

void rendererCreateFontsTexture() {
    if (s_shaders)
        ImGui_ImplOpenGL3_CreateFontsTexture();
    else
        ImGui_ImplOpenGL2_CreateFontsTexture();
}

void shutdownRenderer() {
    if (s_shaders)
        ImGui_ImplOpenGL3_Shutdown();
    else
        ImGui_ImplOpenGL2_Shutdown();
}
