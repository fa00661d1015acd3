#pragma once
// The theme's font atlas builder (ImGui's builder interface), with its glyph cache.
#include <cstddef>
#include <memory>

struct ImFontBuilderIO;

namespace theme::atlas {

// Builds an atlas from its sources; each glyph is rasterised once per face and size for the run.
const ImFontBuilderIO* builder();
// Whether FreeType reads face `index` of the font at `data` (the face is kept for the atlas).
bool opens(const void* data, size_t size, int index);
// The face's ascent minus descent in em (what a pixel size fills); 0 when FreeType cannot read it.
float height_per_em(const void* data, size_t size, int index);
// The cache refers to font bytes by address: `owner` keeps the bytes at `data` while it does.
void keep_alive(const void* data, std::shared_ptr<const void> owner);
// Drops every cached face and glyph.
void clear_cache();
// Glyphs rasterised so far (the cache's misses).
size_t rasterised();

}  // namespace theme::atlas
