#include "gui/font_atlas.h"

#include "gui/renderer.h"
#include "platform/mapped_file.h"
#include "report/report.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <climits>
#include <string>

namespace {

constexpr const char* kFontName = "resources/fonts/msyh.ttf"; // as the warning names it
constexpr float kFontPixels = 32.0f;
constexpr float kFontScale = 0.625f; // 20 px text from glyphs rasterised at 32

struct FontAtlasState {
    ImGuiIO* io = nullptr;
    MappedFile file; // mapped, not read: a build touches half of its 5 MiB; the atlas borrows it
    bool fromFile = false;             // false: ImGui's built-in font
    ImFontGlyphRangesBuilder drawable; // what the Chinese ranges can draw
    ImFontGlyphRangesBuilder wanted;   // characters noted so far
    ImVector<ImWchar> ranges;          // the atlas's ranges, alive while it is
    bool stale = false;
};

FontAtlasState& state() {
    static FontAtlasState& s_state = *new FontAtlasState;
    return s_state;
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
    // AddFont copies font data that the atlas does not own (5 MiB, every page of the
    // mapping touched, again at each rebuild). So the data is handed over as owned, and
    // the entry kept is then marked borrowed, which is all that stops the atlas freeing it.
    ImFontConfig config; // the atlas defaults otherwise
    config.FontDataOwnedByAtlas = true;
    // stb_truetype only reads the font data; the const_cast is for ImGui's signature.
    useFont(*s.io, atlas.AddFontFromMemoryTTF(const_cast<void*>(s.file.data()),
                                              static_cast<int>(s.file.size()), kFontPixels, &config,
                                              s.ranges.Data));
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    atlas.Build();
    // The glyphs are in the atlas now; the pages stb_truetype read (2.5 MiB of the
    // 5 MiB file) come back from the file at the next build.
    s.file.releasePages();
}

} // namespace

void initFontAtlas(ImGuiIO& io, const boost::filesystem::path& fontFile) {
    FontAtlasState& s = state();
    s.io = &io;
    s.fromFile = s.file.map(fontFile) && s.file.size() <= static_cast<std::size_t>(INT_MAX);
    if (!s.fromFile) {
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
    if (!s.fromFile || text == nullptr)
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
    ImFontAtlas& atlas = *s.io->Fonts;
    const bool uploaded = atlas.TexID != nullptr;
    if (!s.stale)
        return false;
    s.stale = false;
    if (uploaded)
        rendererDestroyFontsTexture();
    buildFromFile(s);
    if (uploaded) {
        rendererCreateFontsTexture();
        atlas.ClearTexData();
    }
    return true;
}

void releaseUploadedFontPixels() {
    ImFontAtlas& atlas = *state().io->Fonts;
    if (atlas.TexID != nullptr)
        atlas.ClearTexData(); // the GL texture holds the pixels now
}
