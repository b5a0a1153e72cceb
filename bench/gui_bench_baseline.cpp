// The least a GUI launcher has to do, as the yardstick of bench/gui. Linux only.
//
//   gui_bench_baseline start <manifest-url> <ca-file> <program>
//     opens a hidden 506x206 GLFW window with a GL context, fetches the manifest
//     once with libcurl, closes the window and starts <program>; exit 0 on success.
//   gui_bench_baseline frames <seconds>
//     shows the window and draws empty frames with swap interval 1 for <seconds>,
//     then prints "frames=<n> vmhwm_kib=<peak>": what the display itself costs.
//   gui_bench_baseline textured <seconds>
//     the same, but each frame draws one textured, blended, scissored quad through a
//     GLSL 130 program, as ImGui's OpenGL 3 backend draws: what a GL driver that
//     compiles shaders (llvmpipe: with LLVM) adds before any GUI code.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <curl/curl.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

// glfwTerminate runs only after a successful init. Callers declare the session before their
// window, so reverse destruction destroys the window while GLFW is still up.
struct GlfwSession {
    bool ok = glfwInit() == GLFW_TRUE;
    ~GlfwSession() {
        if (ok) {
            glfwTerminate();
        }
    }
};

struct WindowCloser {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};
using WindowPtr = std::unique_ptr<GLFWwindow, WindowCloser>;

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCloser>;

// Null means that either the window or GLEW failed; in the second case the local pointer destroys
// the window already created. The hints come first because glfwCreateWindow reads them.
WindowPtr openWindow(bool visible) {
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    WindowPtr window(glfwCreateWindow(506, 206, "baseline", nullptr, nullptr));
    if (!window) {
        return window;
    }
    // glewInit loads its entry points from the current context and glfwSwapInterval acts on it, so
    // both have to follow this call.
    glfwMakeContextCurrent(window.get());
    if (glewInit() != GLEW_OK) {
        return nullptr;
    }
    glfwSwapInterval(1);
    return window;
}

// The returned count tells libcurl that the whole chunk was consumed; a different one would abort
// the transfer. The running total lands in the variable fetch passed as CURLOPT_WRITEDATA.
size_t discardBody(char*, size_t size, size_t count, void* bytes) {
    *static_cast<size_t*>(bytes) += size * count;
    return size * count;
}

bool fetch(const char* url, const char* caFile) {
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        return false;
    }
    size_t bytes = 0;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url);
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile);
    // Without this an HTTP error page, such as a 404 with a body, would end in CURLE_OK and pass
    // as a fetched manifest.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &bytes);
    return curl_easy_perform(curl.get()) == CURLE_OK && bytes > 0;
}

// The program is given as a path, with no PATH search, and receives only its own name as argument
// plus this environment. True means that it was spawned; its exit is not awaited.
bool startProgram(const char* program) {
    char* args[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, program, nullptr, nullptr, args, environ) == 0;
}

int runStart(const char* url, const char* caFile, const char* program) {
    bool fetched = false;
    {
        // The session and the window live in this inner scope, so both are gone before the program
        // is started below, and also on the early returns.
        GlfwSession glfw;
        if (!glfw.ok) {
            std::fprintf(stderr, "gui_bench_baseline: glfwInit failed\n");
            return 1;
        }
        WindowPtr window = openWindow(false);
        if (!window) {
            std::fprintf(stderr, "gui_bench_baseline: no window\n");
            return 1;
        }
        fetched = fetch(url, caFile);
    }
    if (!fetched) {
        std::fprintf(stderr, "gui_bench_baseline: fetching %s failed\n", url);
        return 1;
    }
    return startProgram(program) ? 0 : 1;
}

long peakRssKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Skips the six characters of the label; atol then passes over blanks and stops at the
            // unit, so "VmHWM:   1234 kB" gives 1234. Without such a line the result is -1.
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

const char* const kVertexShader = R"(#version 130
uniform mat4 ProjMtx;
in vec2 Position;
in vec2 UV;
in vec4 Color;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
})";

const char* const kFragmentShader = R"(#version 130
uniform sampler2D Texture;
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main() {
    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);
})";

GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// One program, one 256x256 RGBA texture and a quad, set up as ImGui's backend does.
void setUpQuad() {
    const GLuint program = glCreateProgram();
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Deleting an attached shader only marks it: it stays alive as long as the program holds it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    // The glUniform calls below write to the program in use, so it has to be selected first.
    glUseProgram(program);
    // Column by column, this maps pixels with y pointing down to clip space: x = 0 gives -1 and x
    // = 506 gives 1, while y = 0 gives 1 and y = 206 gives -1. The quad's corner (10, 10) lands
    // near (-0.96, 0.90). The sizes must match the window made in openWindow.
    const float projection[16] = {2.f / 506, 0, 0,  0, 0,  -2.f / 206, 0, 0,
                                  0,         0, -1, 0, -1, 1,          0, 1};
    glUniformMatrix4fv(glGetUniformLocation(program, "ProjMtx"), 1, GL_FALSE, projection);
    // Texture unit 0 is the active one by default, so the texture bound below is what the sampler
    // reads.
    glUniform1i(glGetUniformLocation(program, "Texture"), 0);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps; with level 0 alone uploaded, the texture would
    // be incomplete without this line.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // On a little-endian machine the bytes are ff ff ff 80, which GL_RGBA reads as white with
    // alpha 128/255, so the quad is really blended over the cleared background.
    const std::vector<unsigned int> pixels(256 * 256, 0x80ffffffu);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    struct Vertex {
        float x, y, u, v;
        unsigned int colour;
    };
    // The corners go round the rectangle because runFrames draws them as a fan: triangles 0-1-2
    // and 0-2-3.
    const Vertex quad[4] = {{10, 10, 0, 0, 0xff2040c0u},
                            {496, 10, 1, 0, 0xff2040c0u},
                            {496, 196, 1, 1, 0xff2040c0u},
                            {10, 196, 0, 1, 0xff2040c0u}};
    GLuint vao = 0;
    GLuint vbo = 0;
    glGenVertexArrays(1, &vao);
    // The vertex array records the attribute setup that follows and stays bound, which is why
    // runFrames can draw without binding anything.
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    const GLuint position = static_cast<GLuint>(glGetAttribLocation(program, "Position"));
    const GLuint uv = static_cast<GLuint>(glGetAttribLocation(program, "UV"));
    const GLuint colour = static_cast<GLuint>(glGetAttribLocation(program, "Color"));
    glEnableVertexAttribArray(position);
    glEnableVertexAttribArray(uv);
    glEnableVertexAttribArray(colour);
    // The last argument is a byte offset into the bound buffer: position at 0, uv at 8, colour at
    // 16, with a stride of 20. GL_TRUE scales the colour bytes to 0..1, so 0xc0 becomes about
    // 0.75.
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glVertexAttribPointer(uv, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(2 * sizeof(float)));
    glVertexAttribPointer(colour, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(4 * sizeof(float)));
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 506, 206);
}

int runFrames(double seconds, bool textured) {
    GlfwSession glfw;
    WindowPtr window = glfw.ok ? openWindow(true) : nullptr;
    if (!window) {
        std::fprintf(stderr, "gui_bench_baseline: no window\n");
        return 1;
    }
    if (textured) {
        setUpQuad();
    }
    // The clock starts after the quad's setup, so shader compiling does not shorten the drawing
    // time, yet its memory still counts in the peak read at the end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long frames = 0;
    // The deadline is checked between frames only, so the last frame may run past it; with 0
    // seconds no frame is drawn.
    while (std::chrono::steady_clock::now() < end) {
        glfwPollEvents();
        glClearColor(1.f, 1.f, 1.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (textured) {
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        glfwSwapBuffers(window.get());
        ++frames;
    }
    std::printf("frames=%ld vmhwm_kib=%ld\n", frames, peakRssKib());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start" && argc == 5) {
        return runStart(argv[2], argv[3], argv[4]);
    }
    if ((mode == "frames" || mode == "textured") && argc == 3) {
        // atof gives 0 for text that is not a number, which ends in a report of zero frames and
        // not in the usage message.
        return runFrames(std::atof(argv[2]), mode == "textured");
    }
    std::fprintf(stderr, "usage: gui_bench_baseline start <manifest-url> <ca-file> <program>\n"
                         "       gui_bench_baseline frames|textured <seconds>\n");
    return 2;
}
