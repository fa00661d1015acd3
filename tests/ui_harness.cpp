/*
 * Runs ImGui without a window for tests. The constructor sets up a context with the program's
 * fonts and theme. Each input helper sets ImGuiIO and runs frames through run and run_once with
 * the stored draw function, and after each frame read_draw_data turns the draw lists back into
 * text runs. probe_missing gives every code point a font lacks a glyph whose negative texture
 * coordinates carry the code point and font index, and it indexes real glyphs by their texture
 * corners, so a quad's UVs name its glyph; run_once repeats this after each atlas rebuild. find
 * and its siblings search those runs, and paint rasterises the last draw data in software the way
 * the OpenGL renderer maps it.
 */
#include "ui_harness.h"

#include <imgui_internal.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "theme.h"

namespace ui_test {

namespace {

// A fixed step of 60 frames a second, so anything timed by DeltaTime behaves the same on every
// run.
constexpr float FRAME_SECONDS = 1.0f / 60;

// Packs the exact bit patterns of u and v into one key, so corner lookups match texture
// coordinates exactly, with no tolerance.
uint64_t uv_key(float u, float v) {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, &u, 4);
    std::memcpy(&b, &v, 4);
    return uint64_t(a) << 32 | b;
}

// ImTextCharToUtf8 writes at most four bytes plus a terminator, hence the zeroed five-byte buffer.
void append_utf8(std::string& out, uint32_t cp) {
    char buf[5] = {};
    ImTextCharToUtf8(buf, cp);
    out += buf;
}

// Code points that get a probe: not C0 or C1 controls, and not the span from the first surrogate
// to the end of the private-use area (0xD800 to 0xF8FF).
bool is_probe_candidate(uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return false;  // controls
    if (cp >= 0xd800 && cp < 0xf900) return false;              // surrogates and private use
    return true;
}

}  // namespace

// Real glyphs by the corners of their texture rectangles. A quad clipped at an edge keeps at least
// one corner, so any corner finds it.
struct Harness::Glyphs {
    // The font is kept with the glyph so that a matched quad also yields the font's size for
    // working out its scale.
    struct Ref {
        const ImFont* font;
        const ImFontGlyph* glyph;
    };
    // emplace keeps the first glyph when two glyphs share a corner's coordinates.
    std::unordered_map<uint64_t, Ref> corner[4];  // top left, top right, bottom right, bottom left
};

Harness::Harness(i18n::Lang lang, ImVec2 display) : display_(display) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from writing settings or logs to disk.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = FRAME_SECONDS;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // Each key maps to itself, so key() can index KeysDown directly by the ImGuiKey value.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    i18n::set_lang(lang);
    // run_once compares this with i18n::current() and reinstalls the fonts when the language
    // changes.
    fonts_lang_ = lang;
    theme::forget_noted();
    theme::apply();
    // Probing runs last, over the fonts that theme::apply left in the atlas.
    probe_missing();
}

Harness::~Harness() {
    delete glyphs_;
    ImGui::DestroyContext();
    // Leaves the process language at ZhHant, the constructor's default.
    i18n::set_lang(i18n::Lang::ZhHant);
}

// ---- Frames ----

void Harness::frame(Draw draw) {
    // The draw function and the wrap choice are kept so that frames(), move(), click() and the
    // rest rerun the same code in the same way.
    draw_ = std::move(draw);
    wrap_ = true;
    run(true);
}

void Harness::frame_bare(Draw draw) {
    draw_ = std::move(draw);
    wrap_ = false;
    run(false);
}

void Harness::frames(int n) {
    // Uses the wrap choice of the last frame or frame_bare; before either one, wrap_ is true and
    // draw_ is empty, so only the harness window is drawn.
    for (int i = 0; i < n; ++i) run(wrap_);
}

void Harness::run(bool wrap) {
    run_once(wrap);
    // As the runner does: a frame that showed characters the atlas lacked is drawn again, once.
    if (theme::redraw_needed()) {
        // At most one extra frame; a second request is left for the next call, and both frames
        // count in frame_count_.
        ++redraws_;
        run_once(wrap);
    }
}

void Harness::run_once(bool wrap) {
    ImGuiIO& io = ImGui::GetIO();
    // Queued key events become this frame's input and the queue empties, so each event reaches one
    // frame; a redraw frame gets none.
    input_.keys = std::exchange(queued_keys_, {});
    // The program's raw-input hook: a changed language reinstalls the fonts, typed characters and
    // noted texts rebuild the atlas.
    if (i18n::current() != fonts_lang_) {
        fonts_lang_ = i18n::current();
        theme::install_fonts();
    }
    theme::before_frame(io);
    // A rebuilt atlas has new glyphs and texture coordinates, so the probes and the corner index
    // are redone whenever the rebuild count moves.
    if (theme::atlas_stats().rebuilds != probed_build_) probe_missing();

    ImGui::NewFrame();
    if (wrap) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##harness", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
    }
    // Empty until frame() or frame_bare() sets it.
    if (draw_) draw_();
    // Read before End(), so it is the last item draw_ submitted and not the harness window.
    last_item_ = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    if (wrap) ImGui::End();
    ImGui::Render();
    // after_frame may move vertices, so the draw data is read only after it, as the renderer would
    // see it.
    theme::after_frame(*ImGui::GetDrawData());  // as the program does before drawing
    read_draw_data();
    ++frame_count_;

    // One-frame input ends with the frame.
    for (bool& k : io.KeysDown) k = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.MouseWheel = 0;
}

// ---- Input ----

void Harness::move(ImVec2 pos) {
    ImGui::GetIO().MousePos = pos;
    run(wrap_);
}

// Three frames: one to hover, so ImGui knows the item under the mouse, then press, then release,
// which is when a default button reports it was pressed.
void Harness::click(ImVec2 pos, int button) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    run(wrap_);
    io.MouseDown[button] = true;
    run(wrap_);
    io.MouseDown[button] = false;
    run(wrap_);
}

// Two press and release pairs at the same spot, 1/60 s apart, well within ImGui's double-click
// time, so the second press counts as a double click.
void Harness::double_click(ImVec2 pos) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    run(wrap_);
    for (int i = 0; i < 2; ++i) {
        io.MouseDown[0] = true;
        run(wrap_);
        io.MouseDown[0] = false;
        run(wrap_);
    }
}

// The mouse moves in steps by linear interpolation while held: from (0,0) to (100,0) in 5 steps
// passes 20, 40, 60, 80 and 100. With steps 0 or less it releases at from.
void Harness::drag(ImVec2 from, ImVec2 to, int steps) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = from;
    run(wrap_);
    io.MouseDown[0] = true;
    run(wrap_);
    for (int i = 1; i <= steps; ++i) {
        float t = float(i) / float(steps);
        io.MousePos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        run(wrap_);
    }
    io.MouseDown[0] = false;
    run(wrap_);
}

void Harness::scroll(ImVec2 pos, float wheel) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    run(wrap_);
    // Cleared by run_once after the next frame, so the wheel applies once.
    io.MouseWheel = wheel;
    run(wrap_);
}

bool Harness::click_text(std::string_view text) {
    auto t = find(text);
    if (!t) return false;
    // Clicks the centre of the matched characters' rectangle, not the whole run's.
    click(t->rect.center());
    return true;
}

void Harness::type(std::string_view utf8) {
    // AddInputCharactersUTF8 needs a NUL-terminated string, hence the copy of the view.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
    run(wrap_);
}

void Harness::key(ImGuiKey k, unsigned mods) {
    ImGuiIO& io = ImGui::GetIO();
    auto set_mods = [&] {
        io.KeyCtrl = mods & Ctrl;
        io.KeyShift = mods & Shift;
        io.KeyAlt = mods & Alt;
        io.KeySuper = mods & Super;
    };
    set_mods();
    io.KeysDown[k] = true;
    run(wrap_);
    set_mods();
    io.KeysDown[k] = false;
    run(wrap_);
}

// Runs no frame; the next run_once takes the event.
void Harness::key_event(platform::KeyEvent e) { queued_keys_.push_back(e); }

// ---- Reading the frame ----

void Harness::probe_missing() {
    // Every code point a font lacks gets a glyph of its own that looks like the fallback (same
    // size and advance, so the layout is the program's) but has texture coordinates no real glyph
    // has: below zero, naming the code point and the font. A quad drawn with them is a box.
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (int fi = 0; fi < atlas.Fonts.Size; ++fi) {
        ImFont* f = atlas.Fonts[fi];
        // A font with no fallback glyph has nothing to copy from and gets no probes.
        if (!f->FallbackGlyph) continue;
        const ImFontGlyph fallback = *f->FallbackGlyph;
        // Growing the index to the whole BMP makes lookup[cp] and advance[cp] valid for every cp
        // below 0x10000; ImWchar(-1) marks an entry with no glyph.
        f->GrowIndex(0x10000);
        ImWchar* lookup = f->IndexLookup.Data;
        float* advance = f->IndexAdvanceX.Data;
        std::vector<uint32_t> missing;
        missing.reserve(0x10000);
        for (uint32_t cp = 0x20; cp < 0x10000; ++cp)
            if (is_probe_candidate(cp) && lookup[cp] == ImWchar(-1)) missing.push_back(cp);
        // The new glyph indices are stored as ImWchar. Capping the total at 0xFFFE keeps every
        // index below 0xFFFF, the no-glyph marker for a 16-bit ImWchar. Code points past the cap
        // stay unprobed and draw as the real fallback.
        const size_t room = size_t(0xfffe - f->Glyphs.Size);
        if (missing.size() > room) missing.resize(room);
        const int first = f->Glyphs.Size;
        f->Glyphs.resize(first + int(missing.size()));
        ImFontGlyph* out = f->Glyphs.Data + first;
        for (size_t i = 0; i < missing.size(); ++i) {
            const uint32_t cp = missing[i];
            ImFontGlyph& g = out[i];
            // The fallback's metrics keep the layout unchanged, and Visible is forced on so ImGui
            // emits a quad for it.
            g = fallback;
            g.Codepoint = cp;
            g.Visible = 1;
            g.Colored = 0;
            // For cp 0x4E00 in font 2, U0 is -19969 and V0 is -3. U1 and V1 lie half a unit
            // further, so any coordinate on a clipped edge still satisfies floor(-u - 0.5) = cp,
            // since floor(19968.5 - d) is 19968 for every d from 0 to 0.5.
            g.U0 = -1.0f - float(cp);
            g.V0 = -1.0f - float(fi);
            g.U1 = g.U0 + 0.5f;
            g.V1 = g.V0 + 0.5f;
            // With the lookup pointing at the probe, FindGlyph(cp) returns it and ImGui draws it
            // instead of the fallback.
            lookup[cp] = ImWchar(first + int(i));
            advance[cp] = f->FallbackAdvanceX;
        }
        // The resize may have moved the glyph storage, so the fallback pointer is looked up again.
        f->FallbackGlyph = f->FindGlyphNoFallback(f->FallbackChar);
    }
    delete glyphs_;
    glyphs_ = new Glyphs;
    // The index covers real glyphs of every font; probes are recognised by their negative
    // coordinates instead.
    for (const ImFont* f : atlas.Fonts) {
        for (const ImFontGlyph& g : f->Glyphs) {
            if (g.U0 < 0 || !g.Visible) continue;  // probes, and glyphs without a bitmap yet
            glyphs_->corner[0].emplace(uv_key(g.U0, g.V0), Glyphs::Ref{f, &g});
            glyphs_->corner[1].emplace(uv_key(g.U1, g.V0), Glyphs::Ref{f, &g});
            glyphs_->corner[2].emplace(uv_key(g.U1, g.V1), Glyphs::Ref{f, &g});
            glyphs_->corner[3].emplace(uv_key(g.U0, g.V1), Glyphs::Ref{f, &g});
        }
    }
    // run_once compares this count with the atlas's to tell when probing is stale.
    probed_build_ = theme::atlas_stats().rebuilds;
}

namespace {

// A text run being built: top is the line's top at the glyph origin, pen_end is where the last
// glyph left the pen, space is a space's width at the run's scale, and missing holds probe glyphs
// until the run is flushed.
struct Run {
    DrawnText text;
    std::vector<Harness::Piece> pieces;
    float top = 0, pen_end = 0, space = 0;
    std::vector<std::pair<uint32_t, ImVec2>> missing;
};

}  // namespace

void Harness::read_draw_data() {
    texts_.clear();
    missing_.clear();
    std::vector<std::vector<Piece>> pieces;
    // Moves a finished run into texts_ and pieces at the same index, so pieces_[r] belongs to
    // texts_[r], and tags each missing glyph with the run's full text.
    auto flush = [&](std::optional<Run>& run) {
        if (!run) return;
        for (auto& [cp, pos] : run->missing) missing_.push_back({cp, run->text.text, pos});
        texts_.push_back(std::move(run->text));
        pieces.push_back(std::move(run->pieces));
        run.reset();
    };
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImDrawData* dd = ImGui::GetDrawData();
    // Glyphs sit on whole device pixels, a line's glyphs at their advances in pixels: at a scale
    // that puts points between pixels, one may sit a pixel or two from where the one before it
    // leaves the pen in points.
    const float k = dd ? dd->FramebufferScale.x : 1.0f;
    // How far a glyph may start before the previous pen end and still join the run: 0.5 points at
    // a whole scale, otherwise 2.5 device pixels in points, so about 1.67 at k = 1.5.
    const float slack = std::max(0.5f, k == std::round(k) ? 0.0f : 2.5f / k);
    std::unordered_map<const ImDrawList*, const char*> owners;  // draw list -> its top-level window
    // Child windows map to their root window's name.
    for (const ImGuiWindow* w : GImGui->Windows) owners[w->DrawList] = w->RootWindow ? w->RootWindow->Name : w->Name;
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        const auto owner = owners.find(list);
        // Lists that no window owns get an empty name.
        const std::string window = owner != owners.end() ? owner->second : "";
        // A run may span draw commands within one list but never crosses into another list.
        std::optional<Run> run;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            const unsigned n = cmd.ElemCount;
            for (unsigned i = 0; i < n;) {
                const unsigned b = idx[i];
                // Glyph quads use the indices b, b+1, b+2, b, b+2, b+3; anything else is read as a
                // lone triangle and ends the current run.
                const bool quad = i + 6 <= n && idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b &&
                                  idx[i + 4] == b + 2 && idx[i + 5] == b + 3;
                if (!quad) {
                    flush(run);
                    i += 3;
                    continue;
                }
                const ImDrawVert* v = vtx + b;  // top left, top right, bottom right, bottom left
                const ImFont* font = nullptr;
                const ImFontGlyph* glyph = nullptr;
                bool missing = false;
                int corner = -1;
                // Both coordinates negative means a probe; a font index outside the atlas leaves
                // glyph null, so the quad is skipped.
                if (v[0].uv.x < 0 && v[0].uv.y < 0) {
                    const uint32_t cp = uint32_t(std::floor(-v[0].uv.x - 0.5f));
                    const int fi = int(std::floor(-v[0].uv.y - 0.5f));
                    if (fi >= 0 && fi < atlas.Fonts.Size) {
                        font = atlas.Fonts[fi];
                        glyph = font->FindGlyph(ImWchar(cp));
                        missing = true;
                        corner = 0;
                    }
                } else {
                    // The first corner whose coordinates match is one that clipping left
                    // unchanged, which tells which sides of the quad are true glyph edges.
                    for (int c = 0; c < 4 && !glyph; ++c) {
                        auto it = glyphs_->corner[c].find(uv_key(v[c].uv.x, v[c].uv.y));
                        if (it != glyphs_->corner[c].end()) {
                            font = it->second.font;
                            glyph = it->second.glyph;
                            corner = c;
                        }
                    }
                }
                // A textured quad that is not a glyph, such as a filled rectangle, ends the run.
                if (!glyph) {
                    flush(run);
                    i += 6;
                    continue;
                }
                const Rect quad_rect{v[0].pos, v[2].pos};
                // The size it is drawn at: from a quad that was not clipped, else as the run's.
                float scale = run && run->text.font == font ? run->text.size / font->FontSize : 1.0f;
                // Scale comes from the quad only when both opposite corners are intact: a glyph 10
                // units tall in a 13-pixel font drawn as a 20-pixel quad gives scale 2 and size
                // 26. A clipped quad takes the run's scale, or 1.
                const bool whole = missing || (corner == 0 && glyphs_->corner[2].count(uv_key(v[2].uv.x, v[2].uv.y)));
                const float gh = glyph->Y1 - glyph->Y0, gw = glyph->X1 - glyph->X0;
                if (whole && gh > 0) scale = (quad_rect.max.y - quad_rect.min.y) / gh;
                else if (whole && gw > 0) scale = (quad_rect.max.x - quad_rect.min.x) / gw;
                const bool left_intact = corner == 0 || corner == 3;
                const bool top_intact = corner == 0 || corner == 1;
                // The glyph origin comes from an intact side: the left edge minus X0 times scale,
                // otherwise the right edge minus X1 times scale; top is found the same way from Y0
                // or Y1.
                const float pen = left_intact ? quad_rect.min.x - glyph->X0 * scale : quad_rect.max.x - glyph->X1 * scale;
                const float top = top_intact ? quad_rect.min.y - glyph->Y0 * scale : quad_rect.max.y - glyph->Y1 * scale;
                // At least 1, so the gap division below never divides by zero.
                const float space = std::max(font->GetCharAdvance(' ') * scale, 1.0f);
                // A new run starts on a change of font, a top more than half a point off, a glyph
                // starting before the pen end minus slack, or a gap wider than 3.5 spaces.
                if (run && (run->text.font != font || std::fabs(run->top - top) > 0.5f ||
                            pen < run->pen_end - slack || pen - run->pen_end > 3.5f * space))
                    flush(run);
                if (!run) {
                    run.emplace();
                    run->text.rect = quad_rect;
                    run->text.colour = v[0].col;
                    run->text.size = font->FontSize * scale;
                    run->text.font = font;
                    run->text.window = window;
                    run->top = top;
                } else {
                    // Gaps become spaces: a gap of 1.4 spaces gives one, 0.4 gives none, and a
                    // small overlap within the slack adds none.
                    int spaces = int(std::lround((pen - run->pen_end) / space));
                    run->text.text.append(size_t(std::max(spaces, 0)), ' ');
                    run->text.rect.min = ImVec2(std::min(run->text.rect.min.x, quad_rect.min.x),
                                                std::min(run->text.rect.min.y, quad_rect.min.y));
                    run->text.rect.max = ImVec2(std::max(run->text.rect.max.x, quad_rect.max.x),
                                                std::max(run->text.rect.max.y, quad_rect.max.y));
                }
                const size_t begin = run->text.text.size();
                append_utf8(run->text.text, glyph->Codepoint);
                // The byte range of this glyph's UTF-8 in the run's text, which find_all uses to
                // narrow rectangles.
                run->pieces.push_back({begin, run->text.text.size(), quad_rect});
                if (missing) run->missing.emplace_back(glyph->Codepoint, quad_rect.min);
                run->pen_end = pen + glyph->AdvanceX * scale;
                run->space = space;
                i += 6;
            }
        }
        flush(run);
    }
    // Replaced together with texts_ so the two stay index-aligned.
    pieces_ = std::move(pieces);
}

std::vector<DrawnText> Harness::find_all(std::string_view needle) const {
    std::vector<DrawnText> out;
    for (size_t r = 0; r < texts_.size(); ++r) {
        const DrawnText& t = texts_[r];
        // Searching on from at + 1 counts overlapping matches: "aa" in "aaa" gives two hits.
        for (size_t at = t.text.find(needle); at != std::string::npos; at = t.text.find(needle, at + 1)) {
            DrawnText hit = t;
            hit.text = std::string(needle);
            bool any = false;
            for (const auto& p : pieces_[r]) {
                // Any glyph whose bytes overlap the match counts, so the rectangle covers whole
                // glyphs; if none overlap, the hit keeps the run's whole rectangle.
                if (p.end <= at || p.begin >= at + needle.size()) continue;
                hit.rect = any ? Rect{ImVec2(std::min(hit.rect.min.x, p.rect.min.x), std::min(hit.rect.min.y, p.rect.min.y)),
                                      ImVec2(std::max(hit.rect.max.x, p.rect.max.x), std::max(hit.rect.max.y, p.rect.max.y))}
                               : p.rect;
                any = true;
            }
            out.push_back(std::move(hit));
        }
    }
    return out;
}

std::optional<DrawnText> Harness::find(std::string_view needle) const {
    auto all = find_all(needle);
    if (all.empty()) return std::nullopt;
    // The first match in drawing order.
    return all.front();
}

std::vector<DrawnText> Harness::find_all_in(std::string_view window, std::string_view needle) const {
    // By ImGui's id of the name, so "###id" finds a window whatever its title's language.
    const ImGuiID id = ImHashStr(window.data(), window.size());
    std::vector<DrawnText> out;
    for (DrawnText& t : find_all(needle))
        if (ImHashStr(t.window.data(), t.window.size()) == id) out.push_back(std::move(t));
    return out;
}

std::optional<DrawnText> Harness::find_in(std::string_view window, std::string_view needle) const {
    auto all = find_all_in(window, needle);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::string Harness::all_text() const {
    std::string out;
    // Every run, the last one included, is followed by a newline.
    for (const DrawnText& t : texts_) out += t.text + "\n";
    return out;
}

// ---- Zoom and pictures ----

void Harness::zoom(float z, float fb_scale) {
    // As the program: the window has whole units, the display in points is the window over the
    // zoom, the framebuffer the window times the screen's scale.
    ImGuiIO& io = ImGui::GetIO();
    // At z 1.33, 1240 points round to a 1649-unit window, so the display becomes 1649 / 1.33,
    // about 1239.85 points, not 1240.
    const float wx = std::round(display_.x * z), wy = std::round(display_.y * z);
    io.DisplaySize = ImVec2(wx / z, wy / z);
    io.DisplayFramebufferScale = ImVec2(fb_scale * z, fb_scale * z);
    // As the runner: the renderer's framebuffer (display × scale cut to whole pixels) is the real one.
    const int fx = int(std::lround(wx * fb_scale)), fy = int(std::lround(wy * fb_scale));
    // The float product of display and scale can fall a hair short of fx and then truncate to one
    // pixel less; raising the scale by up to eight representable steps lets the truncated size
    // reach fx.
    for (int i = 0; i < 8 && int(io.DisplaySize.x * io.DisplayFramebufferScale.x) < fx; ++i)
        io.DisplayFramebufferScale.x = std::nextafter(io.DisplayFramebufferScale.x, 2 * io.DisplayFramebufferScale.x);
    for (int i = 0; i < 8 && int(io.DisplaySize.y * io.DisplayFramebufferScale.y) < fy; ++i)
        io.DisplayFramebufferScale.y = std::nextafter(io.DisplayFramebufferScale.y, 2 * io.DisplayFramebufferScale.y);
}

namespace {

// Points to device pixels as the OpenGL renderer maps them.
struct Mapping {
    ImVec2 origin;
    int fb_w, fb_h;
    double sx, sy;
    // The framebuffer size is truncated as the renderer's is, and the scales come from it rather
    // than from FramebufferScale, so mapped points fall on that pixel grid; an empty display maps
    // at scale 1.
    explicit Mapping(const ImDrawData& dd)
        : origin(dd.DisplayPos),
          fb_w(int(dd.DisplaySize.x * dd.FramebufferScale.x)),
          fb_h(int(dd.DisplaySize.y * dd.FramebufferScale.y)),
          sx(dd.DisplaySize.x > 0 ? fb_w / double(dd.DisplaySize.x) : 1),
          sy(dd.DisplaySize.y > 0 ? fb_h / double(dd.DisplaySize.y) : 1) {}
    ImVec2 operator()(ImVec2 p) const {
        return ImVec2(float((p.x - origin.x) * sx), float((p.y - origin.y) * sy));
    }
};

// Calls fn with the four vertices of each indexed quad, stepping one triangle past any other
// pattern; a tail shorter than six indices is not examined.
template <class Fn>
void for_each_quad(const ImDrawData& dd, Fn fn) {
    for (int l = 0; l < dd.CmdListsCount; ++l) {
        const ImDrawList* list = dd.CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned i = 0; i + 6 <= cmd.ElemCount;) {
                const unsigned b = idx[i];
                if (idx[i + 1] == b + 1 && idx[i + 2] == b + 2 && idx[i + 3] == b && idx[i + 4] == b + 2 &&
                    idx[i + 5] == b + 3) {
                    fn(vtx + b);
                    i += 6;
                } else {
                    i += 3;
                }
            }
        }
    }
}

}  // namespace

std::vector<Harness::Quad> Harness::quads() const {
    std::vector<Quad> out;
    const ImDrawData* dd = ImGui::GetDrawData();
    if (!dd) return out;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const Mapping map(*dd);
    for_each_quad(*dd, [&](const ImDrawVert* v) {
        // Keeps quads whose texture rectangle grows right and down and whose top-left u is not
        // negative, which drops probe glyphs; UVs are scaled by the atlas size into texels.
        if (!(v[2].uv.x > v[0].uv.x && v[2].uv.y > v[0].uv.y) || v[0].uv.x < 0) return;
        out.push_back({map(v[0].pos), map(v[2].pos),
                       ImVec2(v[0].uv.x * float(atlas.TexWidth), v[0].uv.y * float(atlas.TexHeight)),
                       ImVec2(v[2].uv.x * float(atlas.TexWidth), v[2].uv.y * float(atlas.TexHeight)), v[0].col});
    });
    return out;
}

Harness::Image Harness::paint() const {
    Image img;
    ImDrawData* dd = ImGui::GetDrawData();
    if (!dd) return img;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    atlas.GetTexDataAsAlpha8(&tex, &tw, &th);
    const Mapping map(*dd);
    const int w = map.fb_w, h = map.fb_h;
    img.width = w;
    img.height = h;
    img.rgb.assign(size_t(w) * size_t(h) * 3, 8.0f / 255);  // the program's clear colour
    // GL_LINEAR: the four texels around the sample point, texel centres at half texels.
    auto sample = [&](float u, float v) {
        // Probe coordinates and a missing texture give zero alpha, so a missing glyph's box paints
        // nothing.
        if (u < 0 || v < 0 || !tex) return 0.0f;
        // With tw 512, u = 1.5/512 puts x at 1.0 with fx 0, which is exactly texel 1; u = 2/512
        // gives x 1.5, half texel 1 and half texel 2.
        float x = u * float(tw) - 0.5f, y = v * float(th) - 0.5f;
        int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        float fx = x - float(x0), fy = y - float(y0);
        auto at = [&](int xx, int yy) {
            // Samples beyond the texture repeat its edge texels.
            xx = std::clamp(xx, 0, tw - 1);
            yy = std::clamp(yy, 0, th - 1);
            return float(tex[size_t(yy) * size_t(tw) + size_t(xx)]) / 255;
        };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    for (int l = 0; l < dd->CmdListsCount; ++l) {
        const ImDrawList* list = dd->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            // The scissor box as the renderer sets it: corners in pixels, cut to whole pixels.
            const ImVec2 c0 = map(ImVec2(cmd.ClipRect.x, cmd.ClipRect.y));
            const ImVec2 c1 = map(ImVec2(cmd.ClipRect.z, cmd.ClipRect.w));
            if (c1.x <= c0.x || c1.y <= c0.y) continue;
            // The renderer's scissor takes whole-pixel x, y, width and height with y from the
            // bottom. With h 840 and a clip from y 100.6 to 300.4, gl_y is 539 and gl_h 199,
            // giving rows 102 up to but not including 301.
            const int cx0 = std::max(0, int(c0.x)), cx1 = std::min(w, int(c0.x) + int(c1.x - c0.x));
            const int gl_y = int(float(h) - c1.y), gl_h = int(c1.y - c0.y);
            const int cy0 = std::max(0, h - gl_y - gl_h), cy1 = std::min(h, h - gl_y);
            for (unsigned t = 0; t + 3 <= cmd.ElemCount; t += 3) {
                ImDrawVert a = vtx[idx[t]], b = vtx[idx[t + 1]], c = vtx[idx[t + 2]];
                a.pos = map(a.pos);
                b.pos = map(b.pos);
                c.pos = map(c.pos);
                // Twice the signed area. Degenerate triangles are skipped, and the others are
                // reordered so that the edge values below are positive inside.
                float area = (b.pos.x - a.pos.x) * (c.pos.y - a.pos.y) - (b.pos.y - a.pos.y) * (c.pos.x - a.pos.x);
                if (std::fabs(area) < 1e-9f) continue;
                if (area < 0) {
                    std::swap(b, c);
                    area = -area;
                }
                // Pixel centres inside, those on an edge only on a top or left edge (as GL fills).
                auto edge = [](const ImVec2& p, const ImVec2& q, float px, float py) {
                    const float e = (q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x);
                    const bool top_left = (q.y == p.y && q.x > p.x) || q.y < p.y;
                    return e > 0 || (e == 0 && top_left) ? e : -1.0f;
                };
                const int x0 = std::max(cx0, int(std::floor(std::min({a.pos.x, b.pos.x, c.pos.x}))));
                const int x1 = std::min(cx1, int(std::ceil(std::max({a.pos.x, b.pos.x, c.pos.x}))));
                const int y0 = std::max(cy0, int(std::floor(std::min({a.pos.y, b.pos.y, c.pos.y}))));
                const int y1 = std::min(cy1, int(std::ceil(std::max({a.pos.y, b.pos.y, c.pos.y}))));
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                        const float ea = edge(b.pos, c.pos, px, py), eb = edge(c.pos, a.pos, px, py),
                                    ec = edge(a.pos, b.pos, px, py);
                        if (ea < 0 || eb < 0 || ec < 0) continue;
                        // ea is the area opposite a, so ea/area is a's weight; wc takes the
                        // remainder so the three sum to one.
                        const float wa = ea / area, wb = eb / area, wc = 1 - wa - wb;
                        auto ch = [&](int shift) {
                            return (wa * float(a.col >> shift & 0xff) + wb * float(b.col >> shift & 0xff) +
                                    wc * float(c.col >> shift & 0xff)) / 255;
                        };
                        const float u = wa * a.uv.x + wb * b.uv.x + wc * c.uv.x;
                        const float v = wa * a.uv.y + wb * b.uv.y + wc * c.uv.y;
                        // Coverage is vertex alpha times the atlas texel, blended over what
                        // earlier triangles left, so later triangles paint on top.
                        const float alpha = ch(IM_COL32_A_SHIFT) * sample(u, v);
                        float* p = &img.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                        p[0] = p[0] * (1 - alpha) + ch(IM_COL32_R_SHIFT) * alpha;
                        p[1] = p[1] * (1 - alpha) + ch(IM_COL32_G_SHIFT) * alpha;
                        p[2] = p[2] * (1 - alpha) + ch(IM_COL32_B_SHIFT) * alpha;
                    }
                }
            }
        }
    }
    return img;
}

bool Harness::save_png(const std::string& path) const {
    const Image img = paint();
    // A frame with no draw data paints an empty image, which writes nothing.
    if (img.width == 0 || img.height == 0) return false;
    std::vector<unsigned char> out(img.rgb.size());
    for (size_t i = 0; i < img.rgb.size(); ++i)
        out[i] = static_cast<unsigned char>(std::clamp(img.rgb[i], 0.0f, 1.0f) * 255 + 0.5f);
    return stbi_write_png(path.c_str(), img.width, img.height, 3, out.data(), img.width * 3) != 0;
}

}  // namespace ui_test
