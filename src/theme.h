#pragma once
// The window's look: the dark theme's colours and sizes, the text sizes, and a font set that shows
// all six interface languages.
//
// For panels:
// - Colours: the palette below (`theme::TEXT`, `theme::ACCENT_GREEN`, ...), as ImU32.
// - Text: `theme::FontScope f(theme::Family::Mono, 12);` or `theme::StyleScope s(theme::TextStyle::Small);`
//   switch the font and size for the rest of the scope. ImGui's own default is body text (14).
// - The atlas holds the characters of every fixed text of the current language (translation
//   tables, message templates, symbols). Any other text (cue labels, deck names, paths, log lines,
//   message values) goes through `theme::note_text` when it is drawn; `ui::text`, `ui::input_text`
//   and the other helpers of ui/widgets.h do that themselves. A frame that noted characters the
//   atlas does not hold yet is drawn again once the atlas has them, so no box is ever shown.
//   Characters typed into the window are taken before the frame. The headless harness
//   (tests/ui_harness.h) reports any character drawn as a box: a text that was not noted.
// - Crisp text: sizes are points, and text is rasterised at the device pixel size it is drawn at
//   (points × the framebuffer scale, which carries the zoom). Each size a panel asks for is baked
//   at that size; `after_frame` puts every glyph on whole device pixels. When the scale changes
//   the atlas is made anew before the frame, with bitmaps for what is on screen; a glyph drawn
//   before it has one is an empty quad, and that frame is drawn again with it.
//
// All of it runs on the main thread, with the GUI context current.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n.h"

namespace theme {

// ---- Palette ----

// An opaque colour from #RRGGBB.
constexpr ImU32 rgb(uint32_t hex) {
    return IM_COL32((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, 0xff);
}
// A colour with an alpha given premultiplied (as the drawing rules give them), as ImGui takes it:
// ImGui blends with straight alpha, so the channels are divided by the alpha (rounded).
constexpr ImU32 premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    auto straight = [a](unsigned v) { return a == 0 ? 0u : std::min(255u, (v * 255u + a / 2u) / a); };
    return IM_COL32(straight(r), straight(g), straight(b), a);
}
ImVec4 to_vec4(ImU32 colour);

inline constexpr ImU32 TEXT = rgb(0xe8eaee);            // all text unless a panel says otherwise
inline constexpr ImU32 TEXT_SECONDARY = rgb(0x8b92a1);  // secondary text and hints
inline constexpr ImU32 DIM = rgb(0x3a3f4a);
inline constexpr ImU32 ACCENT_GREEN = rgb(0x7cf2c8);
inline constexpr ImU32 ACCENT_ORANGE = rgb(0xf54a21);
inline constexpr ImU32 ERROR_RED = rgb(0xf87171);
inline constexpr ImU32 LIVE_TIMECODE = rgb(0x00dfc2);
inline constexpr ImU32 PANEL = rgb(0x0e0f12);
inline constexpr ImU32 WINDOW = rgb(0x16181d);  // windows and cards
inline constexpr ImU32 FIELD = rgb(0x1d2027);   // text fields, inactive widgets
inline constexpr ImU32 HOVERED = rgb(0x272b34);
inline constexpr ImU32 PRESSED = rgb(0x2e333d);
inline constexpr ImU32 SEPARATOR = rgb(0x262a32);
inline constexpr ImU32 SELECTION = rgb(0x2b5d4c);
inline constexpr ImU32 STRONG = rgb(0xffffff);  // "strong" text
// Window borders: ImGui's dark default is a translucent grey; this is the opaque grey a dark theme
// of the kind the look was drawn in uses.
inline constexpr ImU32 WINDOW_STROKE = rgb(0x3c3c3c);

// ---- Style ----

inline constexpr float ANIMATION_TIME = 0.0f;  // every animated value reaches its end at once
inline const ImVec2 ITEM_SPACING{8, 8};
inline const ImVec2 BUTTON_PADDING{11, 5};
inline constexpr float INTERACT_HEIGHT = 30;  // minimum height of buttons, fields and the like
inline constexpr float WIDGET_ROUNDING = 7;
inline constexpr float WINDOW_ROUNDING = 6;

// Text styles and their sizes (points).
enum class TextStyle : uint8_t { Body, Button, Small, Heading, Monospace };
inline constexpr float BODY_SIZE = 14;
inline constexpr float BUTTON_SIZE = 13.5f;
inline constexpr float SMALL_SIZE = 12;
inline constexpr float HEADING_SIZE = 16;
inline constexpr float MONOSPACE_SIZE = 13;

// ---- Fonts: files and faces ----

// The bytes of one font file: a read-only mapping that stays for the rest of the run, or an owned
// copy when the file could not be mapped.
struct FontBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool mapped = false;
    std::vector<uint8_t> owned;

    std::span<const uint8_t> span() const { return {data, size}; }
};

// A font-data entry: a face in a file and its rendering tweaks. No bytes means ImGui's built-in face.
struct FontData {
    std::shared_ptr<const FontBytes> bytes;
    int index = 0;                // face inside the file
    float scale = 1;              // size multiplier
    float y_offset_factor = 0;    // glyphs moved down by this fraction of the font size
    float y_offset = 0;           // ... and by this many points

    friend bool operator==(const FontData&, const FontData&) = default;
};

// Face 0 of the file at `path` (mapped read-only, else read whole), or nothing.
std::optional<FontData> read_font_file(std::string_view path);
// The first face of a TrueType/OpenType collection whose full name contains `name` (exact bytes);
// a file that is not a collection is given whole. Nothing when the file cannot be read, holds no
// such face, or is damaged or cut short.
std::optional<FontData> collection_face(std::string_view path, std::string_view name);
// The face index within `bytes` as `collection_face` picks it; -1 for none, 0 for a plain font.
int find_collection_face(std::span<const uint8_t> bytes, std::string_view name);
// Font names as UTF-8: from UTF-16 big-endian (unpaired surrogates dropped, an odd last byte
// ignored) and from one byte per character.
std::string name_from_utf16be(std::span<const uint8_t> bytes);
std::string name_from_latin1(std::span<const uint8_t> bytes);

// ---- Fonts: the set ----

// Font data by name and the families: "proportional", "monospace" and the named "bold",
// "bold-mono", "mixed", "timecode", each an ordered list of font-data names (a glyph missing from
// one comes from the next).
struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    std::map<std::string, std::vector<std::string>> families;
};

// Finds font files under a root folder ("/" for the real system; tests bring their own), each file
// and face once per finder; the program keeps one finder for the whole run.
class FontFinder {
public:
    explicit FontFinder(std::filesystem::path root = "/");
    FontFinder(const FontFinder&) = delete;
    FontFinder& operator=(const FontFinder&) = delete;

    // `path` as the lists write it, looked up under the root.
    std::optional<FontData> file(std::string_view path);
    std::optional<FontData> face(std::string_view path, std::string_view name);
    // The Chinese face and the path of its file (the search of the Chinese font), once.
    struct Chinese {
        std::optional<FontData> data;
        std::optional<std::string> path;  // the file found, as the lists write it
    };
    const Chinese& chinese();

    std::filesystem::path under_root(std::string_view path) const;

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<FontData>, std::less<>> files_;
    std::map<std::pair<std::string, std::string>, std::optional<FontData>, std::less<>> faces_;
    std::optional<Chinese> chinese_;
};

// The paths tried for the Chinese face, in order (as the missing-face message lists them).
std::span<const std::string_view> chinese_font_paths();

// The definitions for `lang` (a stored value of 6 or more counts as Traditional Chinese). Lines
// for standard error are appended to `messages`.
FontDefinitions font_definitions(i18n::Lang lang, FontFinder& finder, std::string& messages);

// ---- Fonts: families as ImGui fonts ----

enum class Family : uint8_t { Proportional, Monospace, Bold, BoldMono, Mixed, Timecode };
inline constexpr size_t FAMILY_COUNT = 6;
// The family's name in the definitions ("proportional", "bold-mono", ...).
const char* family_name(Family family);

float text_size(TextStyle style);
Family text_family(TextStyle style);

// The installed ImGui font of `family` baked at `size`. A size not baked yet is baked before the
// next frame; until then this gives the nearest bake (drawn at `size`, scaled) and the frame is
// drawn again (`redraw_needed`).
ImFont* font(Family family, float size = BODY_SIZE);

// Pushes `family` at `size` for the scope (with a bold row in effect, proportional and monospace
// turn into bold and bold-mono).
class FontScope {
public:
    FontScope(Family family, float size);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};
class StyleScope : public FontScope {
public:
    explicit StyleScope(TextStyle style) : FontScope(text_family(style), text_size(style)) {}
};
// A playing row of the cue table: every text style switches to "bold", monospace to "bold-mono";
// sizes stay. Pushes bold body text for the scope too.
class BoldScope {
public:
    BoldScope();
    ~BoldScope();
    BoldScope(const BoldScope&) = delete;
    BoldScope& operator=(const BoldScope&) = delete;

private:
    bool was_;
};
// The family that drawing `family` means right now (bold inside a `BoldScope`).
Family effective_family(Family family);

// ---- Glyphs ----

// A set of code points of the Basic Multilingual Plane (all ImGui can show).
class GlyphSet {
public:
    void add(uint32_t cp) {
        if (cp < 0x10000) bits_[cp >> 6] |= uint64_t(1) << (cp & 63);
    }
    bool has(uint32_t cp) const { return cp < 0x10000 && (bits_[cp >> 6] >> (cp & 63) & 1); }
    void add_text(std::string_view utf8);
    void add_all(const GlyphSet& other);
    bool contains_all(const GlyphSet& other) const;
    size_t count() const;
    // As ImGui's glyph ranges: pairs of first and last, ended by 0.
    std::vector<ImWchar> ranges() const;
    void clear() { bits_.fill(0); }

private:
    std::array<uint64_t, 1024> bits_{};
};

// Every fixed text the program can show in `lang`: the translated texts of the registered keys (or
// what is shown in their place), the language names, the symbols of the drawing code, ASCII.
GlyphSet language_glyphs(i18n::Lang lang);

// Records the characters of `text` the atlas does not hold yet; the atlas takes them before the
// next frame shown. Cheap for text it holds (ASCII costs a byte compare each).
void note_text(std::string_view text);

// ---- Installing ----

// Once, first thing at start: fonts for the current language, dark visuals and the style. Without a
// current ImGui context it does nothing.
void apply();
// ImGui's colours, corner radii and strokes of the dark theme.
void apply_visuals(ImGuiStyle& style);
// Spacing, padding and sizes.
void apply_style(ImGuiStyle& style);
// Builds the font set for the current language into the atlas (before a frame starts only). The
// atlas's texture id is left 0: the runner uploads the atlas anew.
void install_fonts();

// ---- Per frame ----

// Before the GUI starts a frame, with the frame's display size and framebuffer scale set (the
// zoom included): notes what was typed for this frame and rebuilds the atlas when new characters
// or sizes were noted or the scale changed. True when it was rebuilt (its texture id is then 0).
bool before_frame(ImGuiIO& io);
// After the frame is rendered, before it is drawn: moves every glyph drawn at its bitmap's size
// so that its pen lies on a whole device pixel (the quads are in points; the renderer maps them by
// the framebuffer scale), and notes glyphs that were drawn before they had a bitmap at this scale.
// A glyph without a bitmap is a quad of no width whose texture coordinates are both
// (-1 - code point, -1 - index of its font in the atlas).
void after_frame(ImDrawData& data);
// The frame just drawn noted characters or sizes the atlas did not have: draw it again before
// showing it.
bool redraw_needed();
// When the font file pages, helper faces and heap a rebuild between frames left held are given
// back: by the first frame that starts from then on, which the caller asks for. None when nothing
// is held.
std::optional<std::chrono::steady_clock::time_point> release_due();

// ---- Diagnostics (benchmarks, tests) ----

struct AtlasStats {
    int width = 0, height = 0;
    size_t glyphs = 0;   // code points in the set
    size_t bitmaps = 0;  // glyph bitmaps in the atlas (of all fonts)
    size_t fonts = 0;    // family and size pairs baked
    float scale = 1;     // device pixels per point the bitmaps are made for
    int rebuilds = 0;    // atlas builds in this run
    double last_build_ms = 0;
};
AtlasStats atlas_stats();
// Forgets the characters noted so far (the next build holds the fixed texts only).
void forget_noted();
// Forgets the noted characters, the found files and the glyph cache (tests start afresh).
void reset_for_tests(std::filesystem::path font_root = "/");

}  // namespace theme
