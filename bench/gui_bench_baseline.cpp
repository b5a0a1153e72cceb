// The least a GUI launcher has to do, as the yardstick of bench/gui. Linux only.
//
//   gui_bench_baseline start <manifest-url> <ca-file> <program>
//     opens a hidden 506x206 GLFW window with a GL context, fetches the manifest
//     once with libcurl, closes the window and starts <program>; exit 0 on success.
//   gui_bench_baseline frames <seconds>
//     shows the window and draws empty frames with swap interval 1 for <seconds>,
//     then prints "frames=<n>": what the display itself costs per second.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <curl/curl.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

extern char** environ;

namespace {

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

WindowPtr openWindow(bool visible) {
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    WindowPtr window(glfwCreateWindow(506, 206, "baseline", nullptr, nullptr));
    if (!window) {
        return window;
    }
    glfwMakeContextCurrent(window.get());
    if (glewInit() != GLEW_OK) {
        return nullptr;
    }
    glfwSwapInterval(1);
    return window;
}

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
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &bytes);
    return curl_easy_perform(curl.get()) == CURLE_OK && bytes > 0;
}

bool startProgram(const char* program) {
    char* args[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, program, nullptr, nullptr, args, environ) == 0;
}

int runStart(const char* url, const char* caFile, const char* program) {
    bool fetched = false;
    {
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

int runFrames(double seconds) {
    GlfwSession glfw;
    WindowPtr window = glfw.ok ? openWindow(true) : nullptr;
    if (!window) {
        std::fprintf(stderr, "gui_bench_baseline: no window\n");
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long frames = 0;
    while (std::chrono::steady_clock::now() < end) {
        glfwPollEvents();
        glClearColor(1.f, 1.f, 1.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(window.get());
        ++frames;
    }
    std::printf("frames=%ld\n", frames);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start" && argc == 5) {
        return runStart(argv[2], argv[3], argv[4]);
    }
    if (mode == "frames" && argc == 3) {
        return runFrames(std::atof(argv[2]));
    }
    std::fprintf(stderr, "usage: gui_bench_baseline start <manifest-url> <ca-file> <program>\n"
                         "       gui_bench_baseline frames <seconds>\n");
    return 2;
}
