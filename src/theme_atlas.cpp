// The font atlas builder: FreeType rasterises each glyph once per face and pixel size while that
// size is in use, so a rebuild for a few new characters only rasterises those and packs the atlas
// anew. (ImGui's own FreeType builder rasterises every glyph on every build: ~70 ms for the
// interface's Chinese texts, on every new character typed.)
//
// It follows ImGui 1.86's builder: the sources of a font are consulted in order and the first that
// has a glyph gives it. Unlike it, a font is laid out in points and rasterised in device pixels:
// metrics and advances come from the size in points (so layout does not depend on the zoom), the
// bitmaps from that size times the plan's scale, and every glyph's offset from the pen is a whole
// number of device pixels, so a pen on a whole pixel puts the bitmap on whole pixels.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_ADVANCES_H

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "theme.h"
#include "theme_atlas.h"

namespace theme::atlas {

namespace {

struct Raster {
    int width = 0, height = 0;
    int left = 0, top = 0;  // bitmap offset from the pen: right and up
    std::vector<uint8_t> pixels;  // width * height coverage bytes
};

struct SizedFace {
    const void* data = nullptr;  // the face's bytes, index and pixel size (26.6), for other threads
    size_t bytes = 0;
    int index = 0;
    long px = 0;
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    float ascender = 0, descender = 0;
    std::unordered_map<uint32_t, Raster> glyphs;    // by code point
    std::unordered_map<uint32_t, float> advances;  // whole pixels, by code point
    uint64_t used = 0;                             // the last build that used it
};

// A helper thread's own FreeType faces (a Chinese collection's face holds some MB).
struct Helper {
    FT_Library lib = nullptr;
    std::map<std::pair<const void*, int>, FT_Face> faces;
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() {
        if (lib) FT_Done_FreeType(lib);  // and its faces
    }
};

struct Cache {
    FT_Library lib = nullptr;
    // Faces by their bytes and index; sizes of a face by pixel size (26.6 fixed point).
    std::map<std::pair<const void*, int>, FT_Face> faces;
    std::map<std::tuple<const void*, int, long>, std::unique_ptr<SizedFace>> sized;
    std::map<const void*, std::shared_ptr<const void>> keep;  // the bytes the faces read, alive while cached
    std::map<FT_Face, std::unordered_map<uint32_t, FT_UInt>> glyph_indices;  // the faces' character maps, as asked
    std::vector<std::unique_ptr<Helper>> helpers;
    size_t rasterised = 0;
    uint64_t builds = 0;
    Plan plan;
    std::vector<std::vector<float>> device_advances;  // of the last build, by font

    ~Cache() { clear(); }
    // Sizes the last build did not use (another zoom's, a size no longer drawn) are dropped.
    void drop_unused() {
        for (auto it = sized.begin(); it != sized.end();) {
            if (it->second->used == builds) {
                ++it;
            } else {
                FT_Done_Size(it->second->size);
                it = sized.erase(it);
            }
        }
    }
    void clear() {
        sized.clear();
        glyph_indices.clear();
        for (auto& [k, f] : faces) FT_Done_Face(f);
        faces.clear();
        if (lib) FT_Done_FreeType(lib);
        lib = nullptr;
        helpers.clear();
        keep.clear();
        plan = {};
    }
};

Cache& cache() {
    static Cache c;
    return c;
}

int ceil26_6(FT_Pos v) { return int((v + 63) >> 6); }

FT_Face face_of(const void* data, size_t size, int index) {
    Cache& c = cache();
    if (!c.lib && FT_Init_FreeType(&c.lib) != 0) return nullptr;
    auto [it, added] = c.faces.try_emplace({data, index}, nullptr);
    if (added && FT_New_Memory_Face(c.lib, static_cast<const FT_Byte*>(data), FT_Long(size), index, &it->second) != 0)
        it->second = nullptr;
    return it->second;
}

// The face's glyph for a code point (0 for none), looked up once per face: a build looks up every
// character of the set in each face of each font until one has it.
FT_UInt char_index(FT_Face face, uint32_t cp) {
    std::unordered_map<uint32_t, FT_UInt>& known = cache().glyph_indices[face];
    auto [it, added] = known.try_emplace(cp, 0);
    if (added) it->second = FT_Get_Char_Index(face, cp);
    return it->second;
}

// The config's face at `pixels` pixels.
SizedFace* sized_face(const ImFontConfig& cfg, float pixels) {
    Cache& c = cache();
    const long px = std::lround(pixels * 64);
    auto key = std::make_tuple(static_cast<const void*>(cfg.FontData), cfg.FontNo, px);
    auto it = c.sized.find(key);
    if (it != c.sized.end()) return it->second.get();

    FT_Face face = face_of(cfg.FontData, size_t(cfg.FontDataSize), cfg.FontNo);
    if (!face || px <= 0) return nullptr;
    auto sf = std::make_unique<SizedFace>();
    sf->data = cfg.FontData;
    sf->bytes = size_t(cfg.FontDataSize);
    sf->index = cfg.FontNo;
    sf->px = px;
    sf->face = face;
    if (FT_New_Size(face, &sf->size) != 0) return nullptr;
    FT_Activate_Size(sf->size);
    // The face's ascent minus descent fills the pixel size, as ImGui's builders size fonts.
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    req.height = px;
    if (FT_Request_Size(face, &req) != 0) {
        FT_Done_Size(sf->size);
        return nullptr;
    }
    sf->ascender = float(ceil26_6(face->size->metrics.ascender));
    sf->descender = float(ceil26_6(face->size->metrics.descender));
    return c.sized.emplace(key, std::move(sf)).first->second.get();
}

// A glyph's advance at the face's size, in whole pixels: what loading the glyph with light hinting
// gives (its linear advance rounded), read from the metrics without loading the glyph.
float advance(SizedFace& sf, uint32_t cp, FT_UInt index) {
    auto it = sf.advances.find(cp);
    if (it != sf.advances.end()) return it->second;
    FT_Activate_Size(sf.size);
    FT_Fixed a = 0;  // 16.16
    if (FT_Get_Advance(sf.face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT, &a) != 0) a = 0;
    const FT_Pos a26 = (a + 512) >> 10;
    return sf.advances.emplace(cp, float((a26 + 32) >> 6)).first->second;
}

// One glyph of `face` at the size it is set to.
Raster render(FT_Face face, FT_UInt index) {
    Raster r;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return r;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    r.width = int(bm.width);
    r.height = int(bm.rows);
    r.left = slot->bitmap_left;
    r.top = slot->bitmap_top;
    r.pixels.resize(size_t(r.width) * size_t(r.height));
    for (int y = 0; y < r.height; ++y) {
        const uint8_t* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
        uint8_t* dst = r.pixels.data() + size_t(y) * size_t(r.width);
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int x = 0; x < r.width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
        } else {
            std::memcpy(dst, src, size_t(r.width));
        }
    }
    return r;
}

const Raster* raster(SizedFace& sf, uint32_t cp, FT_UInt index) {
    auto it = sf.glyphs.find(cp);
    if (it != sf.glyphs.end()) return &it->second;
    FT_Activate_Size(sf.size);
    ++cache().rasterised;
    return &sf.glyphs.emplace(cp, render(sf.face, index)).first->second;
}

struct Placed {
    const Raster* raster;
    uint32_t cp;
    FT_UInt index;
    bool bitmap;  // rasterised at this scale, else a placeholder
    int x = 0, y = 0;
};

struct Source {
    ImFontConfig* cfg;
    const FontPlan* plan;  // of its font; null when the plan does not name it
    SizedFace* ref;        // at its size in points: metrics and advances
    SizedFace* face;       // at its size in device pixels: bitmaps
    std::vector<Placed> glyphs;
};

// Many glyphs not cached yet (at start, on a change of language, at a new zoom: hundreds per face
// and size) are rasterised on a few threads. Each helper thread has FreeType faces of its own, as
// FreeType wants, kept for the run (opening a large collection takes milliseconds); this thread
// uses the cache's. Whatever a helper could not do is left to this thread.
void rasterise_in_parallel(std::vector<Source>& sources) {
    struct Unit {
        SizedFace* face;
        std::vector<std::pair<uint32_t, FT_UInt>> cps;  // code point, glyph
        std::vector<Raster> out;
    };
    std::vector<Unit> units;
    std::map<SizedFace*, size_t> unit_of;
    size_t total = 0;
    for (Source& s : sources) {
        for (const Placed& p : s.glyphs) {
            if (!p.bitmap || s.face->glyphs.count(p.cp)) continue;
            auto [it, added] = unit_of.try_emplace(s.face, units.size());
            if (added) units.push_back({s.face, {}, {}});
            units[it->second].cps.emplace_back(p.cp, p.index);
        }
    }
    for (Unit& u : units) {
        std::sort(u.cps.begin(), u.cps.end());
        u.cps.erase(std::unique(u.cps.begin(), u.cps.end()), u.cps.end());
        total += u.cps.size();
    }
    const size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), total / 64});
    if (threads < 2) return;
    // Units of one face next to each other, so a thread opens few faces; a large unit (the Chinese
    // glyphs of one size) is shared out too.
    std::sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) {
        return std::tie(a.face->data, a.face->index, a.face->px) < std::tie(b.face->data, b.face->index, b.face->px);
    });
    struct Piece {
        size_t unit, first, last;  // glyphs [first, last) of the unit
    };
    std::vector<std::vector<Piece>> shares(threads);
    const size_t each = (total + threads - 1) / threads;
    for (size_t t = 0, room = each, i = 0; i < units.size(); ++i) {
        units[i].out.resize(units[i].cps.size());
        for (size_t at = 0; at < units[i].cps.size();) {
            const size_t n = std::min(room, units[i].cps.size() - at);
            shares[t].push_back({i, at, at + n});
            at += n;
            room -= n;
            if (room == 0 && t + 1 < threads) {
                ++t;
                room = each;
            }
        }
    }
    Cache& c = cache();
    while (c.helpers.size() + 1 < threads) {
        auto h = std::make_unique<Helper>();
        if (FT_Init_FreeType(&h->lib) != 0) break;
        c.helpers.push_back(std::move(h));
    }
    std::vector<char> done(threads, 0);
    auto help = [&units, &shares, &done](Helper& h, size_t t) {
        for (const Piece& p : shares[t]) {
            Unit& u = units[p.unit];
            auto [it, added] = h.faces.try_emplace({u.face->data, u.face->index}, nullptr);
            if (added && FT_New_Memory_Face(h.lib, static_cast<const FT_Byte*>(u.face->data), FT_Long(u.face->bytes),
                                            u.face->index, &it->second) != 0)
                it->second = nullptr;
            FT_Face face = it->second;
            FT_Size_RequestRec req{};
            req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
            req.height = u.face->px;
            if (!face || FT_Request_Size(face, &req) != 0) return;
            for (size_t g = p.first; g < p.last; ++g) u.out[g] = render(face, u.cps[g].second);
        }
        done[t] = 1;
    };
    std::vector<std::thread> running;
    try {
        for (size_t t = 1; t < threads && t <= c.helpers.size(); ++t)
            running.emplace_back(help, std::ref(*c.helpers[t - 1]), t);
    } catch (const std::system_error&) {
        // No more threads: the ones started and this one do their shares; the rest stays for later.
    }
    for (const Piece& p : shares[0]) {
        Unit& u = units[p.unit];
        FT_Activate_Size(u.face->size);
        for (size_t g = p.first; g < p.last; ++g) u.out[g] = render(u.face->face, u.cps[g].second);
    }
    done[0] = 1;
    for (std::thread& t : running) t.join();
    // A unit goes to the cache when every share that had a piece of it is done.
    std::vector<char> whole(units.size(), 1);
    for (size_t t = 0; t < threads; ++t)
        if (!done[t])
            for (const Piece& p : shares[t]) whole[p.unit] = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (!whole[i]) continue;
        Unit& u = units[i];
        for (size_t g = 0; g < u.cps.size(); ++g) u.face->glyphs.emplace(u.cps[g].first, std::move(u.out[g]));
        c.rasterised += u.cps.size();
    }
}

// Shelves, tallest first: glyphs of one size are near one height, so little is wasted.
struct Rect {
    int w, h;
    int* x;
    int* y;
};
int pack(std::vector<Rect>& rects, int width) {
    std::stable_sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.h > b.h; });
    int x = 0, y = 0, shelf = 0;
    for (Rect& r : rects) {
        if (x + r.w > width) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        *r.x = x;
        *r.y = y;
        x += r.w;
        shelf = std::max(shelf, r.h);
    }
    return y + shelf;
}

bool build(ImFontAtlas* atlas) {
    Cache& c = cache();
    ++c.builds;
    const float k = c.plan.scale > 0 ? c.plan.scale : 1.0f;
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = nullptr;
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0, 0);
    atlas->TexUvWhitePixel = ImVec2(0, 0);
    atlas->ClearTexData();

    // 1. Which source gives which code point of each font, and which of them get bitmaps.
    std::vector<Source> sources;
    std::map<ImFont*, std::vector<bool>> taken;
    for (ImFontConfig& cfg : atlas->ConfigData) {
        const FontPlan* plan = nullptr;
        for (const FontPlan& p : c.plan.fonts)
            if (p.font == cfg.DstFont) plan = &p;
        SizedFace* ref = sized_face(cfg, cfg.SizePixels);
        SizedFace* face = k == 1 ? ref : sized_face(cfg, cfg.SizePixels * k);
        if (!ref || !face) return false;
        ref->used = face->used = c.builds;
        Source src{&cfg, plan, ref, face, {}};
        const GlyphSet* raster = plan ? plan->raster.get() : nullptr;
        std::vector<bool>& have = taken[cfg.DstFont];
        if (have.empty()) have.assign(0x10000, false);
        for (const ImWchar* r = cfg.GlyphRanges ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault(); r[0] && r[1];
             r += 2) {
            for (uint32_t cp = r[0]; cp <= r[1]; ++cp) {
                if (have[cp]) continue;
                const FT_UInt index = char_index(ref->face, cp);
                if (index == 0) continue;
                have[cp] = true;
                src.glyphs.push_back({nullptr, cp, index, !raster || raster->has(cp)});
            }
        }
        sources.push_back(std::move(src));
    }

    // 2. Bitmaps: cached ones as they are, the rest rasterised now.
    rasterise_in_parallel(sources);
    const int pad = atlas->TexGlyphPadding;
    std::vector<Rect> rects;
    size_t surface = 0;
    for (Source& s : sources) {
        for (Placed& p : s.glyphs) {
            if (!p.bitmap) continue;
            p.raster = raster(*s.face, p.cp, p.index);
            if (p.raster->width > 0 && p.raster->height > 0) {
                rects.push_back({p.raster->width + pad, p.raster->height + pad, &p.x, &p.y});
                surface += size_t(rects.back().w) * size_t(rects.back().h);
            }
        }
    }
    std::vector<int> custom_xy(size_t(atlas->CustomRects.Size) * 2);
    for (int i = 0; i < atlas->CustomRects.Size; ++i) {
        const ImFontAtlasCustomRect& r = atlas->CustomRects[i];
        rects.push_back({r.Width + pad, r.Height + pad, &custom_xy[size_t(i) * 2], &custom_xy[size_t(i) * 2 + 1]});
        surface += size_t(rects.back().w) * size_t(rects.back().h);
    }

    // 3. Pack, the texture width chosen as ImGui chooses it.
    const float side = std::sqrt(float(surface)) + 1;
    int width = atlas->TexDesiredWidth > 0 ? atlas->TexDesiredWidth
                : side >= 4096 * 0.7f          ? 4096
                : side >= 2048 * 0.7f          ? 2048
                : side >= 1024 * 0.7f          ? 1024
                                               : 512;
    int height = pack(rects, width - pad);
    atlas->TexWidth = width;
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? height + pad : int(ImUpperPowerOfTwo(height + pad));
    atlas->TexUvScale = ImVec2(1.0f / float(atlas->TexWidth), 1.0f / float(atlas->TexHeight));
    for (int i = 0; i < atlas->CustomRects.Size; ++i) {
        atlas->CustomRects[i].X = static_cast<unsigned short>(custom_xy[size_t(i) * 2] + pad);
        atlas->CustomRects[i].Y = static_cast<unsigned short>(custom_xy[size_t(i) * 2 + 1] + pad);
    }

    // 4. The texture.
    const size_t bytes = size_t(atlas->TexWidth) * size_t(atlas->TexHeight);
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(bytes));
    std::memset(atlas->TexPixelsAlpha8, 0, bytes);
    for (Source& s : sources) {
        for (Placed& p : s.glyphs) {
            if (!p.bitmap) continue;
            const Raster& r = *p.raster;
            if (r.width == 0 || r.height == 0) continue;
            p.x += pad;
            p.y += pad;
            for (int y = 0; y < r.height; ++y)
                std::memcpy(atlas->TexPixelsAlpha8 + size_t(p.y + y) * size_t(atlas->TexWidth) + size_t(p.x),
                            r.pixels.data() + size_t(y) * size_t(r.width), size_t(r.width));
        }
    }

    // 5. The fonts' metrics and glyphs, in points.
    c.device_advances.assign(size_t(atlas->Fonts.Size), {});
    for (Source& s : sources) {
        ImFontConfig& cfg = *s.cfg;
        ImFont* dst = cfg.DstFont;
        const float grown = s.plan ? s.plan->grown : 1.0f;
        ImFontAtlasBuildSetupFont(atlas, dst, &cfg, s.ref->ascender / grown, s.ref->descender / grown);
        if (!cfg.MergeMode) dst->FontSize = s.plan ? s.plan->size : cfg.SizePixels / grown;
        int font_index = 0;
        while (font_index < atlas->Fonts.Size && atlas->Fonts[font_index] != dst) ++font_index;
        // The baseline and the configured offset in whole device pixels from the pen.
        const float base = std::round((IM_ROUND(dst->Ascent) + cfg.GlyphOffset.y) * k);
        const float left = std::round(cfg.GlyphOffset.x * k);
        std::vector<float>& device = c.device_advances[size_t(std::min(font_index, atlas->Fonts.Size - 1))];
        for (const Placed& p : s.glyphs) {
            const float advance_x = advance(*s.ref, p.cp, p.index);
            if (!p.bitmap) {
                const float u = placeholder_u(p.cp), v = placeholder_v(font_index);
                dst->AddGlyph(&cfg, ImWchar(p.cp), 0, 0, 0, dst->FontSize, u, v, u, v, advance_x);
                dst->Glyphs.back().Visible = 1;
                device.push_back(0);
                continue;
            }
            device.push_back(k == 1 ? advance_x : advance(*s.face, p.cp, p.index));
            const Raster& r = *p.raster;
            const float x0 = float(r.left) + left;
            const float y0 = base - float(r.top);
            float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
            if (r.width > 0 && r.height > 0) {
                u0 = float(p.x) * atlas->TexUvScale.x;
                v0 = float(p.y) * atlas->TexUvScale.y;
                u1 = float(p.x + r.width) * atlas->TexUvScale.x;
                v1 = float(p.y + r.height) * atlas->TexUvScale.y;
            }
            dst->AddGlyph(&cfg, ImWchar(p.cp), x0 / k, y0 / k, (x0 + float(r.width)) / k, (y0 + float(r.height)) / k, u0,
                          v0, u1, v1, advance_x);
        }
    }
    ImFontAtlasBuildFinish(atlas);
    c.drop_unused();
    return true;
}

const ImFontBuilderIO BUILDER{&build};

}  // namespace

const ImFontBuilderIO* builder() { return &BUILDER; }

void set_plan(Plan plan) { cache().plan = std::move(plan); }

const std::vector<float>& device_advances(int font_index) {
    static const std::vector<float> none;
    const auto& all = cache().device_advances;
    return font_index >= 0 && size_t(font_index) < all.size() ? all[size_t(font_index)] : none;
}

bool opens(const void* data, size_t size, int index) { return size > 0 && face_of(data, size, index) != nullptr; }

float height_per_em(const void* data, size_t size, int index) {
    FT_Face face = size > 0 ? face_of(data, size, index) : nullptr;
    if (!face || face->units_per_EM == 0) return 0;
    return float(face->ascender - face->descender) / float(face->units_per_EM);
}

void keep_alive(const void* data, std::shared_ptr<const void> owner) { cache().keep.emplace(data, std::move(owner)); }

void clear_cache() { cache().clear(); }

void release_helpers() { cache().helpers.clear(); }

size_t rasterised() { return cache().rasterised; }

size_t cached() {
    size_t n = 0;
    for (const auto& [key, sf] : cache().sized) n += sf->glyphs.size();
    return n;
}

}  // namespace theme::atlas
