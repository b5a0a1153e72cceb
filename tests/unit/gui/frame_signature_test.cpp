// Frames that draw the same pixels have the same fingerprint; a frame that
// moves, recolours or changes one thing has another. ImGui without a renderer.
#include "gui/layout/frame_signature.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

namespace {

// The inputs that may differ between two frames; the rest of the drawing is fixed in
// signatureOf().
struct Scene {
    std::string text;
    float barFraction;
    float x;
    ImVec4 colour;
};

class FrameSignatureTest : public testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(506.0f, 206.0f);
        io.IniFilename = nullptr;
        io.Fonts->Build();
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // Draws one complete frame and fingerprints it. The draw data exists once Render() has run and
    // is valid until the next NewFrame(), so it is hashed before returning.
    static std::uint64_t signatureOf(const Scene& scene) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(scene.x, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 150));
        ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::PushStyleColor(ImGuiCol_Text, scene.colour);
        ImGui::TextUnformatted(scene.text.c_str());
        ImGui::PopStyleColor();
        // The empty overlay replaces ImGui's default percentage label. Otherwise a new fraction
        // would change text as well as the bar.
        ImGui::ProgressBar(scene.barFraction, ImVec2(200, 10), "");
        ImGui::End();
        ImGui::Render();
        return drawDataSignature(*ImGui::GetDrawData());
    }
};

TEST_F(FrameSignatureTest, SameSceneSameSignatureAndEachChangeAnother) {
    const Scene base{"progress 42%", 0.42f, 0.0f, ImVec4(0.4f, 0.4f, 0.4f, 1)};
    signatureOf(base); // a window's first frame differs: ImGui sizes it
    const std::uint64_t first = signatureOf(base);
    EXPECT_EQ(signatureOf(base), first) << "an unchanged frame";

    struct Case {
        const char* what;
        Scene scene;
    };
    // Each case differs from the base in one field, so a failure names the input that the
    // fingerprint misses. The steps are small: one digit, one pixel, or one colour channel by 0.1.
    const Case cases[] = {
        {"one character", {"progress 43%", 0.42f, 0.0f, base.colour}},
        {"the bar", {"progress 42%", 0.60f, 0.0f, base.colour}},
        {"the position", {"progress 42%", 0.42f, 1.0f, base.colour}},
        {"the colour", {"progress 42%", 0.42f, 0.0f, ImVec4(0.4f, 0.4f, 0.5f, 1)}},
    };
    for (const Case& c : cases)
        EXPECT_NE(signatureOf(c.scene), first) << c.what;
}

} // namespace
