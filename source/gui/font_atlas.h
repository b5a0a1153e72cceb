// The font atlas, built from the characters of the texts in use instead of
// every glyph of the Chinese ranges (a 2048 x 4096 atlas): the texts drawn
// are noted before each frame, and a character of the ranges that the atlas
// lacks makes it rebuild (and the GL texture upload again) before the frame
// that draws it. Characters outside the ranges are left out, so they show as
// the fallback glyph, as with the full atlas. Main thread only, GL current.
#pragma once

#include <boost/filesystem/path.hpp>

struct ImGuiIO;

// Maps the font file (a warning through the report sink and ImGui's built-in
// font when it cannot be mapped) and builds the atlas for printable ASCII.
void initFontAtlas(ImGuiIO& io, const boost::filesystem::path& fontFile);

// Notes the characters of a UTF-8 text that a coming frame may draw.
void noteTextGlyphs(const char* text);

// Rebuilds the atlas, and its texture when one was uploaded, if a noted
// character is missing; after such an upload, frees the atlas's own copy of
// the pixels. Between frames only. True when it rebuilt.
bool refreshFontAtlas();

// Frees the atlas's own copy of the pixels (1.25 MiB for a 512 x 512 atlas)
// once the GL texture holds them: right after the renderer's first upload,
// before the first frame is drawn.
void releaseUploadedFontPixels();
