#pragma once
// A headless ImGui for testing drawing code: the program's real fonts and theme, no window and no
// GL (the atlas is built in memory). It runs a draw function frame by frame with scripted mouse and
// keyboard input and reads back what was drawn: every text with its rectangle, colour and size, and
// every character that came out as ImGui's fallback glyph (a box on screen).
//
//   ui_test::Harness h;                        // Traditional Chinese; Harness h(i18n::Lang::En)
//   bool on = false;
//   int fired = 0;
//   auto draw = [&] {
//       ui::toggle_switch("auto", on);
//       if (ui::button("Save")) ++fired;
//   };
//   h.frame(draw);                             // one frame; `draw` is kept for what follows
//   h.click_text("Save");                      // move, press, release over the text (3 frames)
//   EXPECT_EQ(fired, 1);
//   h.click(h.last_item().center());           // any point; h.drag(from, to) likewise
//   h.type("abc");  h.key(ImGuiKey_Enter);  h.key(ImGuiKey_Z, ui_test::Ctrl);
//   h.find("LTC 1")->colour;                   // a drawn text: text, min/max, colour, size
//   h.find_in("##modal", "Delete");            // only what one window drew
//   EXPECT_TRUE(h.missing_glyphs().empty());
//
// - `frame(draw)` wraps `draw` in a window covering the display ("##harness"); `frame_bare(draw)`
//   runs it as it is (for code that begins its own windows).
// - Each input helper runs frames with the last draw function; `frames(n)` runs more.
// - The frame runs as the program's does: fonts rebuilt before it when new characters or sizes
//   were noted or typed or the zoom changed, its glyphs put on whole device pixels after it, and
//   a frame that noted unseen characters drawn again before it counts. What `texts()`
//   and `missing_glyphs()` report is what would be on screen: a missing glyph is a text that was
//   drawn without going through `theme::note_text` (or a `ui::` helper, which notes).
// - `input()` is the platform frame the program's key handling reads (GLFW key events), for code
//   that takes a `platform::Frame`; `key_event()` queues one for the next frame.
// - `zoom(z, fb_scale)` draws the next frames as the program does at zoom z on a screen of
//   `fb_scale` pixels per window unit: the display keeps its size in points, the framebuffer scale
//   is z × fb_scale. `paint()` renders the last frame in software at device pixels as the OpenGL
//   renderer does (pixel centres, bilinear texels, whole-pixel scissors); `quads()` lists its
//   textured quads in device pixels and texels. `save_png(path)` writes `paint()` for looking at.
//
// One harness at a time per process (ImGui has one current context).
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n.h"
#include "platform/gui.h"

namespace ui_test {

enum Mods : unsigned { None = 0, Ctrl = 1, Shift = 2, Alt = 4, Super = 8 };

struct Rect {
    ImVec2 min, max;
    ImVec2 center() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
    bool contains(ImVec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

// One run of text as drawn: glyphs of one line of one draw call, spaces restored from the gaps.
struct DrawnText {
    std::string text;  // UTF-8
    Rect rect;         // the glyphs' quads (the line's ink, not the item's frame)
    ImU32 colour = 0;  // of the first glyph
    float size = 0;    // pixel size it was drawn at
    const ImFont* font = nullptr;
    std::string window;  // the name of the top-level window it was drawn in (child windows count as theirs)
};

struct MissingGlyph {
    uint32_t codepoint;
    std::string in_text;  // the text run it was drawn in
    ImVec2 pos;
};

class Harness {
public:
    explicit Harness(i18n::Lang lang = i18n::Lang::ZhHant, ImVec2 display = ImVec2(1240, 840));
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    using Draw = std::function<void()>;

    // ---- Frames ----
    void frame(Draw draw);
    void frame_bare(Draw draw);
    void frames(int n);  // with the last draw function

    // ---- Input (each runs frames with the last draw function) ----
    void move(ImVec2 pos);
    void click(ImVec2 pos, int button = 0);
    void double_click(ImVec2 pos);
    void drag(ImVec2 from, ImVec2 to, int steps = 5);
    void scroll(ImVec2 pos, float wheel);
    // Clicks the middle of the first drawn text containing `text`; false when none is drawn.
    bool click_text(std::string_view text);
    void type(std::string_view utf8);
    void key(ImGuiKey key, unsigned mods = None);
    void key_event(platform::KeyEvent e);
    platform::Frame& input() { return input_; }

    // ---- What the last frame drew ----
    const std::vector<DrawnText>& texts() const { return texts_; }
    // The first text run containing `text`, narrowed to those characters.
    std::optional<DrawnText> find(std::string_view text) const;
    std::vector<DrawnText> find_all(std::string_view text) const;
    bool has(std::string_view text) const { return find(text).has_value(); }
    // The same within one top-level window, named as ImGui identifies it: "##modal", "###about",
    // "User guide###user-guide" (for texts shown both there and in a window behind it).
    std::optional<DrawnText> find_in(std::string_view window, std::string_view text) const;
    std::vector<DrawnText> find_all_in(std::string_view window, std::string_view text) const;
    bool has_in(std::string_view window, std::string_view text) const { return find_in(window, text).has_value(); }
    // All texts of the frame, one run per line, in drawing order.
    std::string all_text() const;
    const std::vector<MissingGlyph>& missing_glyphs() const { return missing_; }
    // The rectangle of the last item `draw` submitted (ImGui's own record of it).
    Rect last_item() const { return last_item_; }
    int frame_count() const { return frame_count_; }
    // Frames drawn again because they showed characters the fonts did not hold yet.
    int redraws() const { return redraws_; }

    // ---- Zoom and pictures ----
    // The program's zoom and the screen's pixels per window unit (1 for ordinary screens, 2 for a
    // Retina screen); applies to the frames that follow.
    void zoom(float z, float fb_scale = 1);

    struct Image {
        int width = 0, height = 0;
        std::vector<float> rgb;  // 0..1, rows top down
        ImVec4 at(int x, int y) const {
            const float* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            return ImVec4(p[0], p[1], p[2], 1);
        }
    };
    // The last frame as the renderer draws it, in device pixels.
    Image paint() const;
    bool save_png(const std::string& path) const;

    // A textured quad of the last frame: its corners in device pixels and in texels of the atlas.
    struct Quad {
        ImVec2 min, max;        // device pixels
        ImVec2 tex_min, tex_max;  // texels
        ImU32 colour;
    };
    std::vector<Quad> quads() const;

    // One glyph of a text run: its bytes in the run's text and its quad.
    struct Piece {
        size_t begin, end;
        Rect rect;
    };

private:
    void run(bool wrap);
    void run_once(bool wrap);
    void read_draw_data();
    void probe_missing();

    Draw draw_;
    bool wrap_ = true;
    platform::Frame input_;
    std::vector<platform::KeyEvent> queued_keys_;
    std::vector<DrawnText> texts_;
    std::vector<MissingGlyph> missing_;
    Rect last_item_{};
    int frame_count_ = 0;
    int redraws_ = 0;
    int probed_build_ = -1;
    struct Glyphs;
    Glyphs* glyphs_ = nullptr;
    std::vector<std::vector<Piece>> pieces_;  // per text run
    i18n::Lang fonts_lang_;
    ImVec2 display_;  // in points at zoom 1
};

}  // namespace ui_test
