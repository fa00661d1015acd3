// The dark theme, the text styles and the font atlas.
#include "theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "theme_atlas.h"

namespace theme {

namespace {

// ---- Bakes ----

// ImGui draws a font at the pixel size it was rasterised at; other sizes are that font scaled. A
// family is baked at the sizes the window uses most, and every other size is drawn from the
// nearest bake (13.5 from 14, 15 from 16, ...). Each bake costs atlas time and space, so this is
// the short list.
struct Bake {
    Family family;
    float size;
};
constexpr Bake BAKES[] = {
    {Family::Proportional, 12}, {Family::Proportional, 13}, {Family::Proportional, 14},
    {Family::Proportional, 16}, {Family::Proportional, 18}, {Family::Monospace, 12},
    {Family::Monospace, 13},    {Family::Bold, 14},         {Family::BoldMono, 13},
    {Family::Mixed, 24},        {Family::Timecode, 72},
};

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
    std::array<std::vector<std::pair<float, ImFont*>>, FAMILY_COUNT> fonts;
    const ImFontAtlas* atlas = nullptr;  // the atlas `fonts` belong to
    // Fonts pushed by the scopes, with the sizes they stand for.
    std::vector<std::pair<ImFont*, float>> pushed;
    bool bold = false;
    AtlasStats stats;
};

State& state() {
    static State s;
    return s;
}

ImFont* nearest(Family family, float size) {
    ImFontAtlas* current = ImGui::GetIO().Fonts;
    if (state().atlas != current) return current->Fonts.empty() ? nullptr : current->Fonts[0];  // not installed here
    const auto& bakes = state().fonts[size_t(family)];
    ImFont* best = nullptr;
    float best_d = 0;
    for (auto [baked, f] : bakes) {
        // Scaling down keeps strokes crisper than scaling up: a tie goes to the larger bake.
        float d = std::fabs(std::log(std::max(size, 1.0f) / baked)) - (baked >= size ? 1e-4f : 0.0f);
        if (!best || d < best_d) {
            best = f;
            best_d = d;
        }
    }
    return best ? best : current->Fonts.empty() ? nullptr : current->Fonts[0];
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

// Adds one family at one size to the atlas: its faces in order, merged into one font.
ImFont* add_family(ImFontAtlas& atlas, const FontDefinitions& defs, Family family, float size,
                   const ImWchar* ranges) {
    static const std::vector<std::string> fallback{"ProggyClean"};
    auto it = defs.families.find(family_name(family));
    const std::vector<std::string>& list = it == defs.families.end() || it->second.empty() ? fallback : it->second;
    ImFont* font = nullptr;
    float first_height = 0;  // the first face's ascent minus descent, in em
    for (const std::string& name : list) {
        auto d = defs.font_data.find(name);
        if (d == defs.font_data.end()) continue;
        const FontData& data = d->second;
        ImFontConfig cfg;
        cfg.MergeMode = font != nullptr;
        cfg.OversampleH = cfg.OversampleV = 1;
        cfg.PixelSnapH = true;
        cfg.SizePixels = size * data.scale;
        // A pixel size fills a face's ascent and descent, and the Chinese, Japanese and Korean
        // faces are much taller for their em than Latin ones: sized alike, their glyphs came out a
        // fifth smaller. Every later face is set to the first face's em instead.
        const float height = data.bytes ? theme::atlas::height_per_em(data.bytes->data, data.bytes->size, data.index) : 0;
        if (!font) first_height = height;
        else if (height > 0 && first_height > 0) cfg.SizePixels *= height / first_height;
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
// them from there, so the run's resident memory holds only what it owns.
void release_font_pages(const FontDefinitions& defs) {
#if defined(MADV_DONTNEED)
    for (const auto& [name, data] : defs.font_data)
        if (data.bytes && data.bytes->mapped)
            ::madvise(const_cast<uint8_t*>(data.bytes->data), data.bytes->size, MADV_DONTNEED);
#else
    (void)defs;
#endif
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
    for (auto& f : st.fonts) f.clear();
    for (const Bake& b : BAKES) {
        // The timecode is digits and separators only.
        const ImWchar* ranges = b.family == Family::Timecode ? st.ascii_ranges.data() : st.ranges.data();
        if (ImFont* f = add_family(atlas, st.defs, b.family, b.size, ranges))
            st.fonts[size_t(b.family)].emplace_back(b.size, f);
    }
    if (!atlas.Build()) {
        // A face that would not build: ImGui's own face rather than no text at all.
        atlas.Clear();
        atlas.FontBuilderIO = nullptr;
        ImFont* plain = atlas.AddFontDefault();
        atlas.Build();
        for (auto& f : st.fonts) f.assign(1, {13.0f, plain});
    }
    st.atlas = &atlas;
    ImGui::GetIO().FontDefault = nearest(Family::Proportional, BODY_SIZE);
    atlas.SetTexID(nullptr);  // the runner uploads it anew
    release_font_pages(st.defs);
    st.built = glyphs;
    st.stale = false;
    st.stats.width = atlas.TexWidth;
    st.stats.height = atlas.TexHeight;
    st.stats.glyphs = glyphs.count();
    st.stats.rebuilds++;
    st.stats.last_build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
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
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        if (uint8_t(*p) < 0x80) {
            ++p;  // ASCII is always in the atlas
            continue;
        }
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, end);
        if (!st.built.has(c) && !st.noted.has(c)) {
            st.noted.add(c);
            st.stale = true;
        }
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
    build_atlas(wanted_glyphs());
}

// ---- Per frame ----

bool before_frame(ImGuiIO& io) {
    State& st = state();
    for (ImWchar c : io.InputQueueCharacters) {
        if (!st.built.has(c) && !st.noted.has(c)) {
            st.noted.add(c);
            st.stale = true;
        }
    }
    if (!st.stale || !st.installed) return false;
    build_atlas(wanted_glyphs());
    return true;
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
    for (auto& f : st.fonts) f.clear();
    st.atlas = nullptr;
    theme::atlas::clear_cache();
}

}  // namespace theme
