#include "gui/font_atlas.h"

#include "platform/file_open.h"
#include "report/report.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kFontName = "resources/fonts/msyh.ttf"; // as the warning names it
constexpr float kFontPixels = 32.0f;
constexpr float kFontScale = 0.625f; // 20 px text from glyphs rasterised at 32

struct FontAtlasState {
    ImGuiIO* io = nullptr;
    std::vector<char> file;            // the font file; the atlas only borrows it
    ImFontGlyphRangesBuilder drawable; // what the Chinese ranges can draw
    ImFontGlyphRangesBuilder wanted;   // characters noted so far
    ImVector<ImWchar> ranges;          // the atlas's ranges, alive while it is
    bool stale = false;
};

FontAtlasState& state() {
    static FontAtlasState& s_state = *new FontAtlasState;
    return s_state;
}

// Read in one piece of the file's size; empty when it cannot be read.
std::vector<char> readFile(const boost::filesystem::path& path) {
    FileHandle file = openFile(path, "rb");
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return {};
    const long size = std::ftell(file.get());
    if (size <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return {};
    std::vector<char> data(static_cast<std::size_t>(size));
    if (std::fread(data.data(), 1, data.size(), file.get()) != data.size())
        return {};
    return data;
}

void markRanges(ImFontGlyphRangesBuilder& set, const ImWchar* ranges) {
    for (; ranges[0] != 0; ranges += 2) {
        for (unsigned int c = ranges[0]; c <= ranges[1]; ++c)
            set.SetBit(c);
    }
}

void useFont(ImGuiIO& io, ImFont* font) {
    io.FontDefault = font;
    font->Scale = kFontScale;
}

void buildFromFile(FontAtlasState& s) {
    s.ranges.clear();
    s.wanted.BuildRanges(&s.ranges);
    ImFontAtlas& atlas = *s.io->Fonts;
    atlas.Clear();
    ImFontConfig config; // the atlas defaults, except that the file stays ours
    config.FontDataOwnedByAtlas = false;
    useFont(*s.io, atlas.AddFontFromMemoryTTF(s.file.data(), static_cast<int>(s.file.size()),
                                              kFontPixels, &config, s.ranges.Data));
    atlas.Build();
}

} // namespace

void initFontAtlas(ImGuiIO& io, const boost::filesystem::path& fontFile) {
    FontAtlasState& s = state();
    s.io = &io;
    s.file = readFile(fontFile);
    if (s.file.empty()) {
        reportLine(ReportLevel::Warning, std::string("Warning: font ") + kFontName +
                                             " not found, using the built-in font.");
        ImFontConfig config;
        config.SizePixels = kFontPixels; // same metrics as the real font
        useFont(io, io.Fonts->AddFontDefault(&config));
        return;
    }
    markRanges(s.drawable, io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
    for (unsigned int c = 0x20; c < 0x7F; ++c)
        s.wanted.SetBit(c);
    buildFromFile(s);
}

void noteTextGlyphs(const char* text) {
    FontAtlasState& s = state();
    if (s.file.empty() || text == nullptr)
        return;
    const char* end = text + std::char_traits<char>::length(text);
    while (text < end) {
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, text, end);
        text += length > 0 ? length : 1;
        if (c <= IM_UNICODE_CODEPOINT_MAX && s.drawable.GetBit(c) && !s.wanted.GetBit(c)) {
            s.wanted.SetBit(c);
            s.stale = true;
        }
    }
}

bool refreshFontAtlas() {
    FontAtlasState& s = state();
    if (!s.stale)
        return false;
    s.stale = false;
    const bool uploaded = s.io->Fonts->TexID != nullptr;
    if (uploaded)
        ImGui_ImplOpenGL3_DestroyFontsTexture();
    buildFromFile(s);
    if (uploaded)
        ImGui_ImplOpenGL3_CreateFontsTexture();
    return true;
}
