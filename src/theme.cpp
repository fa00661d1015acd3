// The dark theme, the text styles and the font atlas.
#include "theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "theme_atlas.h"

namespace theme {

namespace {

// ---- Bakes ----

// Text is rasterised at the device pixel size it is drawn at (its size in points times the scale:
// the zoom times the framebuffer scale) and drawn at exactly that size, one texel on one pixel.
// Every size the drawing code asks for is a bake of its own. The seeds are made at start (the
// window draws them on its first frames); any other size is made the first time it is asked for,
// and that frame is drawn again once it is there. A size no longer asked for is dropped, but a few
// are kept for when they come back (a dialog's, a cue row's while it plays).
struct Seed {
    Family family;
    float size;
};
constexpr Seed SEEDS[] = {
    {Family::Proportional, 12},   {Family::Proportional, 12.5f}, {Family::Proportional, 13},
    {Family::Proportional, 13.5f}, {Family::Proportional, 14},   {Family::Proportional, 16},
    {Family::Proportional, 18},   {Family::Monospace, 12},       {Family::Monospace, 13},
    {Family::Bold, 14},           {Family::BoldMono, 13},        {Family::Mixed, 24},
    {Family::Timecode, 72},
};
constexpr size_t KEPT_BAKES = 8;  // sizes kept beyond the seeds and those asked for since the last build

// Sizes are told apart to 1/64 point (what the glyph cache tells apart).
float bake_size(float size) { return std::round(std::clamp(size, 1.0f, 1024.0f) * 64) / 64; }

struct Bake {
    Bake(Family f, float points) : family(f), size(points) {}
    Family family;
    float size;  // points
    bool seed = false;
    // Which characters have bitmaps at the atlas's scale: the whole set, or those in `raster` (the
    // others are placeholders until a frame draws them).
    bool full = true;
    GlyphSet raster;
    GlyphSet drawn;          // by the last frame
    uint64_t asked = 0;      // the frame it was last asked for
    ImFont* font = nullptr;  // null until built
    float space = 0;         // the advance of a space, points
};

// A glyph quad's corner, as the atlas holds it: the bake and character, the corner's offset from
// the pen in points, and the glyph's advance in points and in device pixels.
struct Corner {
    uint32_t bake;
    uint32_t cp;
    float x, y;
    float advance, pixels;
};

uint64_t uv_key(ImVec2 uv) {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, &uv.x, 4);
    std::memcpy(&b, &uv.y, 4);
    return uint64_t(a) << 32 | b;
}

constexpr const char* FAMILY_NAMES[FAMILY_COUNT] = {"proportional", "monospace", "bold",
                                                    "bold-mono",    "mixed",     "timecode"};

// Symbols the drawing code and the texts use beyond the translation tables, the replacement
// character ImGui shows for what it cannot decode, and the language names of the language menu
// (shown in their own script in every language).
constexpr std::string_view SYMBOLS = "·×÷–—‘’“”•…→←↑↓↻⇧⌘⌥−≤≥⊘─▶◀○●⚠✓✗⏱�";
constexpr std::string_view LANGUAGE_NAMES = "繁體中文 简体中文 日本語 한국어 Tiếng Việt English";

struct State {
    std::unique_ptr<FontFinder> finder = std::make_unique<FontFinder>();
    // What the atlas holds, and what was noted beyond the fixed texts (kept across languages).
    GlyphSet built;
    GlyphSet noted;
    bool stale = false;
    bool installed = false;
    i18n::Lang lang = i18n::Lang::ZhHant;
    FontDefinitions defs;
    std::vector<ImWchar> ranges;
    std::vector<ImWchar> ascii_ranges;
    std::vector<Bake> bakes;             // in the atlas's font order
    const ImFontAtlas* atlas = nullptr;  // the atlas the bakes' fonts belong to
    float scale = 1;                     // device pixels per point the bitmaps are made for
    uint64_t frame = 0;                  // frames begun
    uint64_t built_at = 0;               // the frame of the last build
    bool pages_held = false;  // font file pages read by a build and not given back yet
    std::chrono::steady_clock::time_point built_time;
    std::unordered_map<uint64_t, Corner> corners[4];  // top left, top right, bottom right, bottom left
    // Fonts pushed by the scopes, with the sizes they stand for.
    std::vector<std::pair<ImFont*, float>> pushed;
    bool bold = false;
    AtlasStats stats;
};

State& state() {
    static State s;
    return s;
}

ImFont* any_font() {
    ImFontAtlas* current = ImGui::GetIO().Fonts;
    return current->Fonts.empty() ? nullptr : current->Fonts[0];
}

// The font of `family` at `size`. A size not baked yet is noted for the next build, and this frame
// gets the nearest bake (it is drawn again before it is shown).
ImFont* nearest(Family family, float size) {
    State& st = state();
    if (st.atlas != ImGui::GetIO().Fonts) return any_font();  // not installed here
    const float key = bake_size(size);
    ImFont* best = nullptr;
    float best_d = 0;
    bool known = false;
    for (Bake& b : st.bakes) {
        if (b.family != family) continue;
        if (b.size == key) {
            b.asked = st.frame;
            known = true;
            if (b.font) return b.font;
        }
        if (!b.font) continue;
        // Scaling down keeps strokes crisper than scaling up: a tie goes to the larger bake.
        float d = std::fabs(std::log(key / b.size)) - (b.size >= key ? 1e-4f : 0.0f);
        if (!best || d < best_d) {
            best = b.font;
            best_d = d;
        }
    }
    if (!known) {
        st.bakes.push_back(Bake{family, key});
        st.bakes.back().asked = st.frame;
        st.stale = true;
    }
    return best ? best : any_font();
}

// The bake drawn with `font`, or null.
Bake* bake_of(const ImFont* font) {
    for (Bake& b : state().bakes)
        if (b.font == font) return &b;
    return nullptr;
}

void set_current(ImFont* font, float size) {
    font->Scale = size / font->FontSize;
    ImGui::SetCurrentFont(font);
    font->Scale = 1.0f;
}

// ImGui's built-in face, unpacked once so its bytes keep one address (the glyph cache's key).
std::shared_ptr<const FontBytes> proggy() {
    static const std::shared_ptr<const FontBytes> bytes = [] {
        ImFontAtlas scratch;
        scratch.AddFontDefault();
        const ImFontConfig& c = scratch.ConfigData[0];
        auto b = std::make_shared<FontBytes>();
        b->owned.assign(static_cast<const uint8_t*>(c.FontData), static_cast<const uint8_t*>(c.FontData) + c.FontDataSize);
        b->data = b->owned.data();
        b->size = b->owned.size();
        return b;
    }();
    return bytes;
}

// A face's ascent minus descent in em; 0 for ImGui's own face or one FreeType cannot read.
float height_of(const FontData& data) {
    return data.bytes ? theme::atlas::height_per_em(data.bytes->data, data.bytes->size, data.index) : 0;
}

// The em every face is set to is that of the first proportional face at the requested size.
float reference_height(const FontDefinitions& defs) {
    auto it = defs.families.find(family_name(Family::Proportional));
    if (it == defs.families.end()) return 0;
    for (const std::string& name : it->second) {
        auto d = defs.font_data.find(name);
        if (d != defs.font_data.end() && d->second.bytes) return height_of(d->second);
    }
    return 0;
}

// Adds one family at one size to the atlas: its faces in order, merged into one font. A pixel size
// fills a face's ascent and descent, and the Chinese, Japanese and Korean faces are much taller for
// their em than Latin ones: sized alike, their glyphs came out a fifth smaller than the text around
// them. Every face is therefore set to the reference em; `first_grown` is how much larger than
// asked the first face was set (the atlas builder gives the font the metrics of the size asked for).
ImFont* add_family(ImFontAtlas& atlas, const FontDefinitions& defs, Family family, float size,
                   const ImWchar* ranges, float& first_grown) {
    static const std::vector<std::string> fallback{"ProggyClean"};
    auto it = defs.families.find(family_name(family));
    const std::vector<std::string>& list = it == defs.families.end() || it->second.empty() ? fallback : it->second;
    ImFont* font = nullptr;
    const float reference = reference_height(defs);
    first_grown = 1;
    for (const std::string& name : list) {
        auto d = defs.font_data.find(name);
        if (d == defs.font_data.end()) continue;
        const FontData& data = d->second;
        ImFontConfig cfg;
        cfg.MergeMode = font != nullptr;
        cfg.OversampleH = cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        cfg.SizePixels = size * data.scale;
        const float height = height_of(data);
        const float grow = height > 0 && reference > 0 ? height / reference : 1;
        cfg.SizePixels *= grow;
        if (!font) first_grown = grow;
        // The vertical offset tweaks are not applied. ImGui sets every face of a font on the first
        // face's baseline; the toolkit the look was made in places each face by its own ascent,
        // which a face with a tall ascent (Hiragino, for Japanese) had to be moved down for. Here
        // that move would drop Japanese below the line of the text around it.
        cfg.GlyphRanges = ranges;
        cfg.EllipsisChar = 0x2026;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s %g %s", family_name(family), double(size), name.c_str());
        std::shared_ptr<const FontBytes> bytes = data.bytes;
        if (!bytes) {
            bytes = proggy();
            cfg.GlyphOffset.y += std::floor(cfg.SizePixels / 13);  // as ImGui places its own face
        }
        cfg.FontData = const_cast<uint8_t*>(bytes->data);
        cfg.FontDataSize = int(bytes->size);
        cfg.FontNo = data.index;
        // Handed over as the atlas's own, or ImGui 1.86 copies the whole file (tens of MB per face
        // and size); taken back at once so the atlas never frees a mapping.
        cfg.FontDataOwnedByAtlas = true;
        ImFont* added = atlas.AddFont(&cfg);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        theme::atlas::keep_alive(bytes->data, bytes);
        if (!font) font = added;
    }
    return font;
}

// A build reads a few MB of the collections (tens of MB each), scattered over thousands of pages.
// They are given back afterwards: they stay in the system's file cache, and a later build reads
// them from there, so the run's resident memory holds only what it owns. So are the faces the
// builder's helper threads opened. Reading the pages in again and opening the faces cost about
// as much as rasterising (a window being resized rebuilds at every zoom), so after a rebuild
// between frames they are given back once no build has come for a second.
constexpr auto KEEP_FONT_PAGES = std::chrono::seconds(1);
void release_font_pages(const FontDefinitions& defs) {
    theme::atlas::release_helpers();
#if defined(MADV_DONTNEED)
    for (const auto& [name, data] : defs.font_data)
        if (data.bytes && data.bytes->mapped)
            ::madvise(const_cast<uint8_t*>(data.bytes->data), data.bytes->size, MADV_DONTNEED);
#else
    (void)defs;
#endif
}

// Drops the sizes not asked for since the last build, but the seeds and the few asked for last.
void prune_bakes(State& st) {
    std::vector<const Bake*> idle;
    for (const Bake& b : st.bakes)
        if (!b.seed && b.asked < st.built_at) idle.push_back(&b);
    if (idle.size() <= KEPT_BAKES) return;
    std::sort(idle.begin(), idle.end(), [](const Bake* a, const Bake* b) { return a->asked > b->asked; });
    idle.resize(KEPT_BAKES);
    std::vector<Bake> kept;
    kept.reserve(st.bakes.size());
    for (Bake& b : st.bakes)
        if (b.seed || b.asked >= st.built_at || std::find(idle.begin(), idle.end(), &b) != idle.end())
            kept.push_back(std::move(b));
    st.bakes = std::move(kept);
}

// The atlas's glyph quads by the texture coordinates of their corners.
void index_glyphs(State& st) {
    for (auto& c : st.corners) c.clear();
    st.stats.bitmaps = 0;
    for (size_t i = 0; i < st.bakes.size(); ++i) {
        const ImVector<ImFontGlyph>& glyphs = st.bakes[i].font->Glyphs;
        const std::vector<float>& pixels = theme::atlas::device_advances(int(i));
        for (int j = 0; j < glyphs.Size; ++j) {
            const ImFontGlyph& g = glyphs[j];
            if (!g.Visible || g.U0 < 0 || !(g.U1 > g.U0 && g.V1 > g.V0)) continue;
            const auto bake = uint32_t(i);
            const float px = size_t(j) < pixels.size() ? pixels[size_t(j)] : std::round(g.AdvanceX * st.scale);
            st.corners[0].emplace(uv_key({g.U0, g.V0}), Corner{bake, g.Codepoint, g.X0, g.Y0, g.AdvanceX, px});
            st.corners[1].emplace(uv_key({g.U1, g.V0}), Corner{bake, g.Codepoint, g.X1, g.Y0, g.AdvanceX, px});
            st.corners[2].emplace(uv_key({g.U1, g.V1}), Corner{bake, g.Codepoint, g.X1, g.Y1, g.AdvanceX, px});
            st.corners[3].emplace(uv_key({g.U0, g.V1}), Corner{bake, g.Codepoint, g.X0, g.Y1, g.AdvanceX, px});
            ++st.stats.bitmaps;
        }
    }
}

void build_atlas(const GlyphSet& glyphs) {
    State& st = state();
    auto t0 = std::chrono::steady_clock::now();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = theme::atlas::builder();
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    st.ranges = glyphs.ranges();
    if (st.ascii_ranges.empty()) st.ascii_ranges = {0x20, 0x7e, 0x2026, 0x2026, 0};
    prune_bakes(st);
    theme::atlas::Plan plan;
    plan.scale = st.scale;
    std::vector<ImFont*> made;
    for (Bake& b : st.bakes) {
        // The timecode is digits and separators only.
        const ImWchar* ranges = b.family == Family::Timecode ? st.ascii_ranges.data() : st.ranges.data();
        float first_grown = 1;
        ImFont* f = add_family(atlas, st.defs, b.family, b.size, ranges, first_grown);
        made.push_back(f);
        plan.fonts.push_back({f, b.size, first_grown, b.full ? nullptr : std::make_shared<const GlyphSet>(b.raster)});
        b.font = nullptr;
    }
    theme::atlas::set_plan(std::move(plan));
    if (atlas.Build()) {
        for (size_t i = 0; i < st.bakes.size(); ++i) {
            Bake& b = st.bakes[i];
            b.font = made[i];
            const ImFontGlyph* space = b.font->FindGlyphNoFallback(' ');
            b.space = space ? space->AdvanceX : b.size / 3;
        }
        index_glyphs(st);
    } else {
        // A face that would not build: ImGui's own face rather than no text at all.
        atlas.Clear();
        atlas.FontBuilderIO = nullptr;
        ImFont* plain = atlas.AddFontDefault();
        atlas.Build();
        for (Bake& b : st.bakes) b.font = plain;
        for (auto& c : st.corners) c.clear();
    }
    st.atlas = &atlas;
    ImGui::GetIO().FontDefault = nearest(Family::Proportional, BODY_SIZE);
    atlas.SetTexID(nullptr);  // the runner uploads it anew
    st.pages_held = true;
    st.built_time = std::chrono::steady_clock::now();
    st.built = glyphs;
    st.stale = false;
    st.built_at = st.frame;
    st.stats.width = atlas.TexWidth;
    st.stats.height = atlas.TexHeight;
    st.stats.glyphs = glyphs.count();
    st.stats.fonts = st.bakes.size();
    st.stats.scale = st.scale;
    st.stats.rebuilds++;
    st.stats.last_build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The scale changed: bitmaps are made anew at it, for what the last frame drew with each size (what
// is on screen; nothing before the first frame); the rest follows as frames draw it. Every glyph
// at the new size costs rasterising time and atlas space: the whole set of every size takes tens
// of milliseconds, at each zoom of a window being resized, and four times the atlas at twice the
// pixels per point.
void rescale(State& st, float scale) {
    for (Bake& b : st.bakes) {
        if (!b.font) continue;
        b.full = false;
        b.raster = b.drawn;
    }
    st.scale = scale;
    st.stale = true;
}

// The scale the frame is drawn at, when the GUI says one.
std::optional<float> frame_scale(const ImGuiIO& io) {
    const float k = io.DisplayFramebufferScale.x;
    if (std::isfinite(k) && k > 0) return k;
    return std::nullopt;
}

GlyphSet wanted_glyphs() {
    GlyphSet g = language_glyphs(state().lang);
    g.add_all(state().noted);
    return g;
}

}  // namespace

ImVec4 to_vec4(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// ---- Visuals and style ----

void apply_visuals(ImGuiStyle& s) {
    ImGui::StyleColorsDark(&s);
    ImVec4* c = s.Colors;
    auto set = [&](ImGuiCol i, ImU32 col) { c[i] = to_vec4(col); };
    set(ImGuiCol_Text, TEXT);
    set(ImGuiCol_WindowBg, WINDOW);
    set(ImGuiCol_PopupBg, WINDOW);
    set(ImGuiCol_Border, WINDOW_STROKE);
    // Sunken areas (text fields and the like) and the widget states.
    set(ImGuiCol_FrameBg, FIELD);
    set(ImGuiCol_FrameBgHovered, HOVERED);
    set(ImGuiCol_FrameBgActive, PRESSED);
    set(ImGuiCol_Button, FIELD);
    set(ImGuiCol_ButtonHovered, HOVERED);
    set(ImGuiCol_ButtonActive, PRESSED);
    // Selected rows and menu items take the selection fill; hovering and pressing the states'.
    set(ImGuiCol_Header, SELECTION);
    set(ImGuiCol_HeaderHovered, HOVERED);
    set(ImGuiCol_HeaderActive, PRESSED);
    set(ImGuiCol_TextSelectedBg, SELECTION);
    set(ImGuiCol_Separator, SEPARATOR);
    set(ImGuiCol_SeparatorHovered, HOVERED);
    set(ImGuiCol_SeparatorActive, PRESSED);
    set(ImGuiCol_TableBorderLight, SEPARATOR);
    set(ImGuiCol_TableBorderStrong, SEPARATOR);
    set(ImGuiCol_TableRowBgAlt, WINDOW);  // striping
    // ImGui's blue accents follow the selection stroke, or the text where a mark sits on a field.
    set(ImGuiCol_CheckMark, TEXT);
    set(ImGuiCol_SliderGrab, ACCENT_GREEN);
    set(ImGuiCol_SliderGrabActive, ACCENT_GREEN);
    set(ImGuiCol_NavHighlight, ACCENT_GREEN);
    set(ImGuiCol_DragDropTarget, ACCENT_GREEN);
    set(ImGuiCol_ResizeGrip, SEPARATOR);
    set(ImGuiCol_ResizeGripHovered, HOVERED);
    set(ImGuiCol_ResizeGripActive, PRESSED);
    set(ImGuiCol_Tab, FIELD);
    set(ImGuiCol_TabHovered, HOVERED);
    set(ImGuiCol_TabActive, PRESSED);
    set(ImGuiCol_TabUnfocused, FIELD);
    set(ImGuiCol_TabUnfocusedActive, PRESSED);
    set(ImGuiCol_TitleBg, WINDOW);
    set(ImGuiCol_TitleBgActive, WINDOW);
    set(ImGuiCol_TitleBgCollapsed, WINDOW);
    set(ImGuiCol_MenuBarBg, WINDOW);
    set(ImGuiCol_ScrollbarBg, IM_COL32(0, 0, 0, 0));
    set(ImGuiCol_ScrollbarGrab, PRESSED);
    set(ImGuiCol_ScrollbarGrabHovered, rgb(0x3a3f4a));
    set(ImGuiCol_ScrollbarGrabActive, rgb(0x4a505c));
    // Widgets: corners of 7, no outline. ImGui does not grow a widget on hover (no expansion).
    s.FrameRounding = WIDGET_ROUNDING;
    s.GrabRounding = WIDGET_ROUNDING;
    s.FrameBorderSize = 0;
    s.WindowRounding = WINDOW_ROUNDING;
    s.PopupRounding = WINDOW_ROUNDING;
    s.ChildRounding = 0;
    s.WindowBorderSize = 1;
    s.PopupBorderSize = 1;
}

void apply_style(ImGuiStyle& s) {
    s.ItemSpacing = ITEM_SPACING;
    // ImGui has no minimum interaction height: a frame is its text plus twice the vertical padding.
    // Buttons keep 11 across; the vertical padding makes a body-size frame 30 high (a 13.5 button
    // 29.5, which `ui::button` rounds up to 30).
    s.FramePadding = ImVec2(BUTTON_PADDING.x, (INTERACT_HEIGHT - BODY_SIZE) / 2);
    // Animation time 0: ImGui animates nothing of its own here; the widgets that do read
    // `ANIMATION_TIME`.
}

float text_size(TextStyle style) {
    switch (style) {
        case TextStyle::Body: return BODY_SIZE;
        case TextStyle::Button: return BUTTON_SIZE;
        case TextStyle::Small: return SMALL_SIZE;
        case TextStyle::Heading: return HEADING_SIZE;
        case TextStyle::Monospace: return MONOSPACE_SIZE;
    }
    return BODY_SIZE;
}

Family text_family(TextStyle style) { return style == TextStyle::Monospace ? Family::Monospace : Family::Proportional; }

const char* family_name(Family family) { return FAMILY_NAMES[size_t(family)]; }

// ---- Fonts ----

ImFont* font(Family family, float size) { return nearest(family, size); }

Family effective_family(Family family) {
    if (!state().bold) return family;
    if (family == Family::Proportional) return Family::Bold;
    if (family == Family::Monospace) return Family::BoldMono;
    return family;
}

FontScope::FontScope(Family family, float size) {
    ImFont* f = nearest(effective_family(family), size);
    f->Scale = size / f->FontSize;
    ImGui::PushFont(f);
    f->Scale = 1.0f;
    state().pushed.emplace_back(f, size);
}

FontScope::~FontScope() {
    auto& pushed = state().pushed;
    pushed.pop_back();
    ImGui::PopFont();
    // ImGui restores the outer font at its baked size: give it back the size it stood for.
    if (!pushed.empty()) set_current(pushed.back().first, pushed.back().second);
}

BoldScope::BoldScope() : was_(state().bold) {
    state().bold = true;
    float size = ImGui::GetFontSize();
    ImFont* f = nearest(Family::Bold, size);
    f->Scale = size / f->FontSize;
    ImGui::PushFont(f);
    f->Scale = 1.0f;
    state().pushed.emplace_back(f, size);
}

BoldScope::~BoldScope() {
    auto& pushed = state().pushed;
    pushed.pop_back();
    ImGui::PopFont();
    if (!pushed.empty()) set_current(pushed.back().first, pushed.back().second);
    state().bold = was_;
}

// ---- Glyphs ----

void GlyphSet::add_text(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        if (uint8_t(*p) < 0x80) {
            add(uint8_t(*p++));
            continue;
        }
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, end);
        add(c);
    }
}

void GlyphSet::add_all(const GlyphSet& o) {
    for (size_t i = 0; i < bits_.size(); ++i) bits_[i] |= o.bits_[i];
}

bool GlyphSet::contains_all(const GlyphSet& o) const {
    for (size_t i = 0; i < bits_.size(); ++i)
        if (o.bits_[i] & ~bits_[i]) return false;
    return true;
}

size_t GlyphSet::count() const {
    size_t n = 0;
    for (uint64_t w : bits_) n += size_t(__builtin_popcountll(w));
    return n;
}

std::vector<ImWchar> GlyphSet::ranges() const {
    std::vector<ImWchar> out;
    // Code point 0 is never a glyph; controls below a space neither.
    uint32_t cp = 0x20;
    while (cp < 0x10000) {
        if (!has(cp)) {
            ++cp;
            continue;
        }
        uint32_t first = cp;
        while (cp + 1 < 0x10000 && has(cp + 1)) ++cp;
        out.push_back(ImWchar(first));
        out.push_back(ImWchar(cp));
        ++cp;
    }
    out.push_back(0);
    return out;
}

GlyphSet language_glyphs(i18n::Lang lang) {
    lang = i18n::from_byte(static_cast<uint8_t>(lang));
    GlyphSet g;
    for (uint32_t c = 0x20; c < 0x7f; ++c) g.add(c);
    g.add_text(SYMBOLS);
    g.add_text(LANGUAGE_NAMES);
    const i18n::Table& table = i18n::table(lang);
    for (const i18n::Key& k : i18n::registered_keys()) {
        switch (lang) {
            case i18n::Lang::ZhHant: g.add_text(k.zh); break;
            case i18n::Lang::En: g.add_text(k.en); break;
            default:
                // What `pick` shows: the translation, else Chinese (Simplified) or English.
                if (const char* t = table.find(k.zh)) {
                    g.add_text(t);
                } else {
                    g.add_text(lang == i18n::Lang::ZhHans ? k.zh : k.en);
                }
        }
    }
    return g;
}

void note_text(std::string_view s) {
    State& st = state();
    const ImGuiContext* g = ImGui::GetCurrentContext();
    Bake* current = nullptr;
    bool looked = false;
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        if (uint8_t(*p) < 0x80) {
            ++p;  // ASCII is always in the atlas
            continue;
        }
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, end);
        if (st.built.has(c)) continue;
        if (!st.noted.has(c)) {
            st.noted.add(c);
            st.stale = true;
        }
        // Drawn in this frame's font: it gets the bitmap with the new character.
        if (!looked) {
            looked = true;
            if (g && g->WithinFrameScope) current = bake_of(g->Font);
        }
        if (current && !current->full) current->raster.add(c);
    }
}

// ---- Installing ----

void apply() {
    // The record's logic is also built without a window (its tests): then there is nothing to style.
    if (!ImGui::GetCurrentContext()) return;
    install_fonts();
    ImGuiStyle& s = ImGui::GetStyle();
    apply_visuals(s);
    apply_style(s);
}

void install_fonts() {
    State& st = state();
#if defined(__GLIBC__)
    // Every build frees and allocates some MB of font tables (ImGui sizes each font's index by its
    // highest code point). With glibc's defaults those come back as fresh pages each time, and the
    // page faults cost more than the build (30 ms against 2 on a virtual machine): keep freed
    // memory for reuse instead.
    static const bool tuned = [] {
        mallopt(M_MMAP_THRESHOLD, 8 << 20);
        mallopt(M_TRIM_THRESHOLD, 16 << 20);
        return true;
    }();
    (void)tuned;
#endif
    st.lang = i18n::current();
    std::string messages;
    st.defs = font_definitions(st.lang, *st.finder, messages);
    if (!messages.empty()) std::fputs(messages.c_str(), stderr);
    st.installed = true;
    if (st.bakes.empty()) {
        for (const Seed& s : SEEDS) {
            st.bakes.push_back(Bake{s.family, bake_size(s.size)});
            st.bakes.back().seed = true;
        }
    }
    // Another language's texts: every size gets bitmaps for all of them.
    for (Bake& b : st.bakes) b.full = true;
    if (auto k = frame_scale(ImGui::GetIO())) st.scale = *k;
    build_atlas(wanted_glyphs());
    release_font_pages(st.defs);
    st.pages_held = false;
}

// ---- Per frame ----

bool before_frame(ImGuiIO& io) {
    State& st = state();
    ++st.frame;
    for (ImWchar c : io.InputQueueCharacters) {
        if (st.built.has(c)) continue;
        if (!st.noted.has(c)) {
            st.noted.add(c);
            st.stale = true;
        }
        for (Bake& b : st.bakes)
            if (!b.full) b.raster.add(c);
    }
    if (auto k = frame_scale(io); k && *k != st.scale) rescale(st, *k);
    if (!st.stale || !st.installed) {
        if (st.pages_held && std::chrono::steady_clock::now() - st.built_time >= KEEP_FONT_PAGES) {
            release_font_pages(st.defs);
            st.pages_held = false;
#if defined(__GLIBC__)
            malloc_trim(0);  // and the heap the builds freed (another zoom's glyphs, the texture's copy)
#endif
        }
        return false;
    }
    build_atlas(wanted_glyphs());
    return true;
}

std::optional<std::chrono::steady_clock::time_point> release_due() {
    const State& st = state();
    if (!st.pages_held) return std::nullopt;
    return st.built_time + KEEP_FONT_PAGES;
}

namespace {

// A character drawn before it had a bitmap: it gets one, and the frame is drawn again.
void note_placeholder(State& st, ImVec2 uv0, ImVec2 uv2) {
    if (!(uv0.y < 0 && uv0.x == uv2.x && uv0.y == uv2.y)) return;  // not a placeholder (a test's probe)
    const double cp = -1.0 - double(uv0.x), font = -1.0 - double(uv0.y);
    if (cp >= 0x10000 || font >= double(st.bakes.size())) return;
    Bake& bake = st.bakes[size_t(font)];
    bake.drawn.add(uint32_t(cp));
    if (!bake.full && !bake.raster.has(uint32_t(cp))) {
        bake.raster.add(uint32_t(cp));
        st.stale = true;
    }
}

// The glyph of a quad, by a corner the clipping left as it was (its index goes to `corner`).
const Corner* find_corner(const State& st, const ImDrawVert* v, int& corner) {
    for (corner = 0; corner < 4; ++corner) {
        auto it = st.corners[corner].find(uv_key(v[corner].uv));
        if (it != st.corners[corner].end()) return &it->second;
    }
    return nullptr;
}

}  // namespace

void after_frame(ImDrawData& data) {
    State& st = state();
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!st.installed || st.atlas != atlas) return;
    for (Bake& b : st.bakes) b.drawn.clear();
    // Points to pixels as the renderer maps them: its framebuffer is the display size times the
    // framebuffer scale, cut to whole pixels.
    const ImVec2 size = data.DisplaySize;
    if (!(size.x > 0 && size.y > 0)) return;
    const double sx = double(int(size.x * data.FramebufferScale.x)) / size.x;
    const double sy = double(int(size.y * data.FramebufferScale.y)) / size.y;
    if (!(sx > 0 && sy > 0)) return;
    const double tw = atlas->TexWidth, th = atlas->TexHeight;
    // A pen's place in points is a whole point or a half (line heights of 12.5 and the like); read
    // back from a glyph it is that within float error, taken to 1/64 so all glyphs of a line agree.
    auto quantise = [](double pen) { return std::round(pen * 64) / 64; };
    // Glyphs that follow each other on a line keep the gaps they have at that pixel size: from the
    // first pen, on the whole pixel nearest its place, the pens go by the glyphs' advances in
    // device pixels (what the bitmaps were made for; spaces as scaled). Only where that would end
    // the line more than two pixels from the last pen's place are the steps stretched, each pen
    // taken to the nearest whole pixel. (Layout advances are whole points; times the scale they
    // differ from the bitmaps' own by a fraction of a pixel each, and rounding each pen on its own
    // would widen and narrow gaps by a pixel at random.)
    struct Pen {
        ImDrawVert* v;
        double at;       // device pixels, from the pen in points
        double natural;  // device pixels from the line's first pen, by advances
    };
    std::vector<Pen> line;
    struct Previous {
        uint32_t bake = 0;
        double x = 0, y = 0;  // pen, points
        float advance = 0, pixels = 0;
        unsigned vertex = 0;
    } prev;
    auto flush = [&line, sx] {
        if (line.empty()) return;
        const double start = std::floor(line.front().at + 0.5), natural = line.back().natural;
        const double end = std::clamp(start + natural, line.back().at - 2, line.back().at + 2);
        const double stretch = natural > 0 ? (end - start) / natural : 1;
        for (const Pen& p : line) {
            const auto dx = float((std::floor(start + p.natural * stretch + 0.5) - p.at) / sx);
            for (int k = 0; k < 4; ++k) p.v[k].pos.x += dx;
        }
        line.clear();
    };
    for (int l = 0; l < data.CmdListsCount; ++l) {
        ImDrawList* list = data.CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != atlas->TexID) continue;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            const unsigned n = cmd.ElemCount;
            for (unsigned i = 0; i + 6 <= n;) {
                const unsigned b = idx[i];
                if (!(idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b && idx[i + 4] == b + 2 &&
                      idx[i + 5] == b + 3)) {
                    i += 3;
                    continue;
                }
                i += 6;
                ImDrawVert* v = vtx + b;  // top left, top right, bottom right, bottom left
                const ImVec2 uv0 = v[0].uv, uv2 = v[2].uv;
                if (uv0.x < 0) {
                    note_placeholder(st, uv0, uv2);
                    continue;
                }
                if (!(uv2.x > uv0.x && uv2.y > uv0.y)) continue;
                int c = 0;
                const Corner* corner = find_corner(st, v, c);
                if (!corner) continue;
                st.bakes[corner->bake].drawn.add(corner->cp);
                // Only a glyph drawn at its bitmap's size (one texel per pixel) is moved: its pen,
                // read back from a corner the clipping left, goes to a whole pixel.
                const double w = (v[2].pos.x - v[0].pos.x) * sx, h = (v[2].pos.y - v[0].pos.y) * sy;
                if (std::fabs(w - (uv2.x - uv0.x) * tw) > 0.02 || std::fabs(h - (uv2.y - uv0.y) * th) > 0.02) continue;
                const double x = quantise(double(v[c].pos.x) - corner->x);
                const double y = quantise(double(v[c].pos.y) - corner->y);
                const double at_x = (x - data.DisplayPos.x) * sx, at_y = (y - data.DisplayPos.y) * sy;
                // Within a word or over a space; a wider gap is another text (the next item on the line).
                const double gap = x - prev.x - prev.advance;
                double natural = 0;
                if (!line.empty() && prev.bake == corner->bake && prev.y == y && b == prev.vertex + 4 && gap > -0.01 &&
                    gap <= 1.5 * double(st.bakes[corner->bake].space))
                    natural = line.back().natural + prev.pixels + std::floor(gap * sx + 0.5);
                else
                    flush();
                line.push_back({v, at_x, natural});
                prev = {corner->bake, x, y, corner->advance, corner->pixels, b};
                const auto dy = float((std::floor(at_y + 0.5) - at_y) / sy);
                for (int k = 0; k < 4; ++k) v[k].pos.y += dy;
            }
            flush();
        }
    }
}

bool redraw_needed() { return state().stale; }

AtlasStats atlas_stats() { return state().stats; }

void forget_noted() { state().noted.clear(); }

void reset_for_tests(std::filesystem::path font_root) {
    State& st = state();
    st.finder = std::make_unique<FontFinder>(std::move(font_root));
    st.noted.clear();
    st.built.clear();
    st.stale = false;
    st.installed = false;
    st.pushed.clear();
    st.bold = false;
    st.bakes.clear();
    for (auto& c : st.corners) c.clear();
    st.atlas = nullptr;
    st.scale = 1;
    theme::atlas::clear_cache();
}

}  // namespace theme
