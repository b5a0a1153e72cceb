// The ImGui renderer the window draws with: OpenGL 3 (GLSL 1.30 shaders) where
// the context offers it, else the fixed-function OpenGL 2 back-end, which works
// on GL 1.1 (no display driver, remote sessions, some VMs). GUI thread only.
#pragma once

#include <string_view>

struct ImDrawData;

// Whether a context reporting these GL_VERSION and GL_SHADING_LANGUAGE_VERSION
// strings can run the OpenGL 3 back-end: GL 3.0 and GLSL 1.30 at least (null
// or unreadable strings count as older).
[[nodiscard]] bool supportsShaderRenderer(const char* glVersion, const char* glslVersion);

// Picks the back-end for the current context and initialises it; prints which
// one on standard output. Returns false when the back-end cannot start.
[[nodiscard]] bool initRenderer();

void rendererNewFrame();
void rendererDrawData(ImDrawData* data);
void rendererDestroyFontsTexture();
void rendererCreateFontsTexture();
void shutdownRenderer();
