// Which GL version strings get the shader renderer.
#include "gui/renderer.h"

#include <gtest/gtest.h>

namespace {

struct Context {
    const char* gl;
    const char* glsl;
    bool shaders;
};

TEST(RendererChoice, ShadersNeedGl30AndGlsl130) {
    const Context cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", "4.50", true},
        {"3.0 Mesa 22.3.6", "1.30", true},
        {"3.1.0 - Build 9.17.10.4459", "1.40 - Intel Build", true},
        {"10.0", "1.30", true},
        {"3.0 Mesa 22.3.6", "1.20", false},
        {"2.1 Mesa 22.3.6", "1.20", false},
        {"2.1 Mesa 22.3.6", "1.30", false},
        {"1.1.0", nullptr, false},
        {"1.4 (2.1 Mesa 22.3.6)", "1.10", false},
        {nullptr, "4.50", false},
        {"", "", false},
        {"garbage", "1.30", false},
    };
    for (const Context& c : cases)
        EXPECT_EQ(supportsShaderRenderer(c.gl, c.glsl), c.shaders)
            << (c.gl ? c.gl : "null") << " / " << (c.glsl ? c.glsl : "null");
}

} // namespace
