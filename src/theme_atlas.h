#pragma once
// The theme's font atlas builder (ImGui's builder interface), with its glyph cache.
//
// Fonts are laid out in points and rasterised in device pixels: a font config's `SizePixels` is
// its size in points, and the build rasterises it at that size times the plan's scale (device
// pixels per point: the zoom times the framebuffer scale). Glyph quads are in points and a drawn
// glyph covers exactly its bitmap's size in device pixels; advances and vertical metrics are those
// of the size in points, so text measures the same at every scale.
#include <cstddef>
#include <memory>
#include <vector>

struct ImFont;
struct ImFontBuilderIO;

namespace theme {
class GlyphSet;
}

namespace theme::atlas {

// What the next build makes beyond the atlas's font configs.
struct FontPlan {
    const ImFont* font = nullptr;
    float size = 0;   // the font's size in points (its `FontSize`)
    float grown = 1;  // its first face was set this many times larger than `size`: the font keeps
                      // the metrics of `size`, and its glyphs sit on the baseline of that ascent
    // The characters that get bitmaps; null for all. The others get their advance and a placeholder
    // (see `placeholder_u`).
    std::shared_ptr<const GlyphSet> raster;
};
struct Plan {
    float scale = 1;  // device pixels per point
    std::vector<FontPlan> fonts;
};
void set_plan(Plan plan);

// A character without a bitmap at this scale is drawn as an empty quad (no width, so no pixel)
// whose texture coordinates name it: both corners at (-1 - code point, -1 - font index).
inline float placeholder_u(unsigned codepoint) { return -1.0f - float(codepoint); }
inline float placeholder_v(int font_index) { return -1.0f - float(font_index); }

// Builds an atlas from its sources and the plan; each glyph is rasterised once per face and pixel
// size while that size is in use.
const ImFontBuilderIO* builder();
// The advances, in whole device pixels, of the last build's glyphs of the atlas font at `font_index`
// (as its `Glyphs` list them; 0 for a placeholder): how far the glyph's bitmap was made to move the
// pen, where its advance in points times the scale says where the pen goes.
const std::vector<float>& device_advances(int font_index);
// Whether FreeType reads face `index` of the font at `data` (the face is kept for the atlas).
bool opens(const void* data, size_t size, int index);
// The face's ascent minus descent in em (what a pixel size fills); 0 when FreeType cannot read it.
float height_per_em(const void* data, size_t size, int index);
// The cache refers to font bytes by address: `owner` keeps the bytes at `data` while it does.
void keep_alive(const void* data, std::shared_ptr<const void> owner);
// Drops every cached face and glyph.
void clear_cache();
// Drops the helper threads' faces (kept between builds that follow each other closely).
void release_helpers();
// Glyphs rasterised so far (the cache's misses).
size_t rasterised();
// Glyph bitmaps the cache holds now.
size_t cached();

}  // namespace theme::atlas
