// Linked into a launcher build with -Wl,--wrap=glfwSwapBuffers: before each frame is
// presented, one line on stderr tells whether a popup covers the window's top left
// corner, where the main window behind the popups has its dark menu strip.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>

extern "C" {

void __real_glfwSwapBuffers(GLFWwindow* window);

void __wrap_glfwSwapBuffers(GLFWwindow* window) {
    static int s_frame = 0;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(2, height - 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const bool menuStrip = pixel[0] == 36 && pixel[1] == 36 && pixel[2] == 36;
    std::fprintf(stderr, "frame witness: frame %d %s\n", ++s_frame,
                 menuStrip ? "without a popup" : "with a popup");
    __real_glfwSwapBuffers(window);
}

} // extern "C"
