// The atlas holds printable ASCII and what was noted of the Chinese ranges,
// nothing more, and stays small. ImGui without a renderer, the build's font.
#include "gui/font_atlas.h"

#include "support/test_settings.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>

namespace {

std::vector<unsigned int> codepoints(const char* text) {
    std::vector<unsigned int> out;
    const char* end = text + std::strlen(text);
    while (text < end) {
        unsigned int c = 0;
        text += ImTextCharFromUtf8(&c, text, end);
        out.push_back(c);
    }
    return out;
}

bool drawable(unsigned int c) {
    return ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

TEST(FontAtlas, GrowsByTheNotedCharactersOfTheRangesOnly) {
    std::filesystem::current_path(test_support::binaryDir());
    ASSERT_TRUE(std::filesystem::exists("resources/fonts/msyh.ttf"));
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    initFontAtlas(io, "resources/fonts/msyh.ttf");
    EXPECT_TRUE(drawable('A'));
    EXPECT_TRUE(drawable('%'));

    const char* text = "正在下载万托星域 1.3版本，已完成 42%";
    for (unsigned int c : codepoints("正下万域版，"))
        EXPECT_FALSE(drawable(c)) << c;
    EXPECT_FALSE(refreshFontAtlas()) << "nothing noted yet";
    noteTextGlyphs(text);
    EXPECT_TRUE(refreshFontAtlas());
    for (unsigned int c : codepoints(text))
        EXPECT_TRUE(drawable(c)) << c;
    EXPECT_EQ(io.FontDefault->Scale, 0.625f);
    EXPECT_EQ(io.FontDefault->FontSize, 32.0f);

    // Hangul is outside the Chinese ranges: it stays the fallback glyph, as
    // with the atlas of the whole ranges.
    noteTextGlyphs("한");
    EXPECT_FALSE(refreshFontAtlas());
    EXPECT_FALSE(drawable(0xD55C));

    // The whole ranges need 2048 x 4096.
    EXPECT_LE(io.Fonts->TexWidth * io.Fonts->TexHeight, 1024 * 1024);
    ImGui::DestroyContext();
}

} // namespace
