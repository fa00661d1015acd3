/*
 * Shared drawing pieces for the views: vector icons, the on/off switch, the level bar, styled
 * texts, buttons and number fields. Icons are lists of shapes (open or closed polylines, convex
 * polygons, rounded rectangles) laid out in units of u around a centre; icon_button takes them
 * from a cache built at the origin for each kind and unit, and shifts them into a reused point
 * buffer as it draws. Small pure functions such as icon_look, half_opacity, blend, level_colour
 * and seconds_text decide colours and texts, and the drawing functions only apply them. Most text
 * functions pass each string to theme::note_text before drawing it.
 */
#include "ui/widgets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

constexpr float STROKE = 1.7f;
constexpr float SHACKLE = 1.8f;
constexpr float BUTTON_ROUNDING = 7;
constexpr float TRACK_ROUNDING = 11;
constexpr float KNOB_RADIUS = 8;
// Distance from each end of the track to the knob's centre when off and when on.
constexpr float KNOB_INSET = 11;
constexpr float LEVEL_ROUNDING = 3;
constexpr ImU32 TRACK_OFF = theme::rgb(0x2a2e37);
constexpr ImU32 TRACK_ON = theme::ACCENT_ORANGE;
constexpr ImU32 KNOB_OFF = theme::rgb(0xaab0bd);
constexpr ImU32 KNOB_ON = ON_ACCENT;
constexpr float CAPTION_SIZE = 12.5f;
constexpr float HINT_SIZE = 12;
constexpr float MODAL_HEADING_SIZE = 18;
constexpr float WRAPPED_SIZE = 13;
constexpr float SECTION_TITLE_SIZE = 13;
constexpr float SECTION_TEXT_SIZE = 12;

// An open two-point polyline of the given width.
Shape line(ImVec2 a, ImVec2 b, float width) { return {Shape::Kind::Polyline, {a, b}, width}; }

// Extracts one byte of a packed colour; the IM_COL32 shift constants say which byte holds which
// channel.
uint8_t channel(ImU32 c, int shift) { return uint8_t(c >> shift & 0xff); }

// Undo arrow: a half circle from the right over the top to the left, and an arrowhead on the left.
std::vector<Shape> undo_shapes(ImVec2 c, float u, float mirror) {
    auto at = [&](float dx, float dy) { return ImVec2(c.x + mirror * dx * u, c.y + dy * u); };
    Shape arc{Shape::Kind::Polyline, {at(6, 7)}, STROKE * u};
    for (ImVec2 p : arc_points(0, 180, ImVec2(0, 1), 6)) arc.points.push_back(at(p.x, p.y));
    Shape head{Shape::Kind::Polyline, {at(-9, -2), at(-6, 2), at(-3, -2)}, STROKE * u};
    return {arc, head};
}

// A polyline without a positive width draws nothing; FilledRect uses its first two points as
// opposite corners, with its rounding.
void draw(ImDrawList* dl, const std::vector<Shape>& shapes, ImU32 colour) {
    for (const Shape& s : shapes) {
        switch (s.kind) {
            case Shape::Kind::Polyline:
            case Shape::Kind::ClosedPolyline:
                if (s.width <= 0) break;
                dl->AddPolyline(s.points.data(), int(s.points.size()), colour,
                                s.kind == Shape::Kind::ClosedPolyline ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
                break;
            case Shape::Kind::FilledPolygon:
                dl->AddConvexPolyFilled(s.points.data(), int(s.points.size()), colour);
                break;
            case Shape::Kind::FilledRect: dl->AddRectFilled(s.points[0], s.points[1], colour, s.rounding); break;
        }
    }
}

// An icon's shapes around the origin, made once per kind and unit: every row of the cue table draws
// the same few icons on every frame, and drawing them must not allocate.
const std::vector<Shape>& shapes_at_origin(Icon kind, float u) {
    // The key matches u exactly, so each distinct button side gets its own entry, and entries stay
    // for the program's life. std::map never moves its nodes on insert, so the returned reference
    // stays valid across later calls.
    static std::map<std::pair<Icon, float>, std::vector<Shape>> cache;
    auto it = cache.find({kind, u});
    if (it == cache.end()) it = cache.emplace(std::make_pair(kind, u), icon_shapes(kind, ImVec2(0, 0), u)).first;
    return it->second;
}

// Draws shapes made around the origin, moved to `at`.
void draw_moved(ImDrawList* dl, const std::vector<Shape>& shapes, ImVec2 at, ImU32 colour) {
    static std::vector<ImVec2> points;  // reused: no allocation once it is large enough
    for (const Shape& s : shapes) {
        // Cleared for each shape, so the buffer holds only the current shape's moved points.
        points.clear();
        for (ImVec2 p : s.points) points.push_back(ImVec2(p.x + at.x, p.y + at.y));
        switch (s.kind) {
            case Shape::Kind::Polyline:
            case Shape::Kind::ClosedPolyline:
                if (s.width <= 0) break;
                dl->AddPolyline(points.data(), int(points.size()), colour,
                                s.kind == Shape::Kind::ClosedPolyline ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
                break;
            case Shape::Kind::FilledPolygon: dl->AddConvexPolyFilled(points.data(), int(points.size()), colour); break;
            case Shape::Kind::FilledRect: dl->AddRectFilled(points[0], points[1], colour, s.rounding); break;
        }
    }
}

// The text's height in the current font, for centring a line in a box.
float line_height() { return ImGui::GetTextLineHeight(); }

}  // namespace

// ---- Icons ----

std::array<ImVec2, 25> arc_points(float a0, float a1, ImVec2 c, float r) {
    // 25 points in 24 equal steps, both ends included, with angles in degrees. y is subtracted
    // because screen y grows downward, so rising angles go anticlockwise on screen: 0 to 180 at
    // radius 6 around (0, 1) gives (6, 1), then (0, -5) at i = 12, then (-6, 1).
    std::array<ImVec2, 25> out;
    for (int i = 0; i < 25; ++i) {
        double a = (double(a0) + double(i) * (double(a1) - double(a0)) / 24) * std::numbers::pi / 180;
        out[size_t(i)] = ImVec2(float(c.x + r * std::cos(a)), float(c.y - r * std::sin(a)));
    }
    return out;
}

std::vector<Shape> padlock_shapes(bool locked, ImVec2 c, float u) {
    // The body's corner radius is a whole number (ImGui takes any, the look is of whole ones).
    float rounding = std::min(std::trunc(2 * u), 255.0f);
    Shape body{Shape::Kind::FilledRect, {ImVec2(c.x - 6 * u, c.y - u), ImVec2(c.x + 6 * u, c.y + 8 * u)}, 0, rounding};
    // The shackle is a half circle of radius 3.6 running from the left leg over the top. Locked,
    // its centre is 3.5 units above c and the right leg comes back down to the body's top at y =
    // -1; open, the centre is 3 units higher and the right leg stops one unit below it, short of
    // the body.
    const float yc = locked ? c.y - 3.5f * u : c.y - 6.5f * u;
    Shape shackle{Shape::Kind::Polyline, {ImVec2(c.x - 3.6f * u, c.y - u)}, SHACKLE * u};
    for (int i = 0; i <= 24; ++i) {
        double t = std::numbers::pi * (1.0 - i / 24.0);
        shackle.points.push_back(ImVec2(float(c.x + 3.6 * u * std::cos(t)), float(yc - 3.6 * u * std::sin(t))));
    }
    shackle.points.push_back(locked ? ImVec2(c.x + 3.6f * u, c.y - u) : ImVec2(c.x + 3.6f * u, yc + u));
    return {body, shackle};
}

std::vector<Shape> icon_shapes(Icon kind, ImVec2 c, float u) {
    auto at = [&](float dx, float dy) { return ImVec2(c.x + dx * u, c.y + dy * u); };
    const float w = STROKE * u;
    switch (kind) {
        case Icon::LockOpen:
        // Every icon is built in units of u; icon_button passes side / 36, so a 36-point button
        // draws with u = 1 and icons reaching about 9 units from the centre.
        case Icon::LockClosed: return padlock_shapes(kind == Icon::LockClosed, c, u);
        case Icon::Pin:
            return {
                {Shape::Kind::FilledRect, {at(-4.5f, -8.5f), at(4.5f, -5.5f)}, 0, 1.5f * u},
                {Shape::Kind::FilledPolygon, {at(-3, -5.5f), at(3, -5.5f), at(3.8f, 1), at(-3.8f, 1)}},
                {Shape::Kind::FilledRect, {at(-6, 0.7f), at(6, 3.3f)}, 0, 1.3f * u},
                line(at(0, 3), at(0, 9.5f), 1.8f * u),
            };
        case Icon::Undo: return undo_shapes(c, u, 1);
        case Icon::Redo: return undo_shapes(c, u, -1);
        case Icon::Skip: {
            Shape circle{Shape::Kind::Polyline, {}, w};
            for (ImVec2 p : arc_points(0, 360, ImVec2(0, 0), 8)) circle.points.push_back(at(p.x, p.y));
            return {circle, line(at(-5.7f, 5.7f), at(5.7f, -5.7f), w)};
        }
        case Icon::Levels: {
            std::vector<Shape> out;
            const float xs[] = {-7.5f, -3.75f, 0, 3.75f, 7.5f};
            const float hs[] = {3, 8, 5, 9, 4};
            // Five vertical bars, each running from -h to +h around the centre line.
            for (int i = 0; i < 5; ++i) out.push_back(line(at(xs[i], -hs[i]), at(xs[i], hs[i]), w));
            return out;
        }
        case Icon::Toolbar:
            return {
                {Shape::Kind::ClosedPolyline, {at(-9, -7.5f), at(9, -7.5f), at(9, 7.5f), at(-9, 7.5f)}, w},
                {Shape::Kind::FilledRect, {at(-9, -7.5f), at(9, -3)}, 0, 0},
                line(at(-9, 1.5f), at(9, 1.5f), w),
                line(at(-9, 5), at(9, 5), w),
            };
        case Icon::Log: {
            std::vector<Shape> out;
            for (float y : {-6.0f, 0.0f, 6.0f}) {
                out.push_back(line(at(-9, y), at(-5.5f, y), w));
                out.push_back(line(at(-2.5f, y), at(9, y), w));
            }
            return out;
        }
    }
    // Reached only for a value outside the enumeration: no shapes.
    return {};
}

// The cases are tried in order: selected wins over everything, then a non-interactive button gets
// the dim icon, then hover. A selected but non-interactive toggle shows its accent at half
// opacity.
IconLook icon_look(bool selected, bool interactive, bool hovered, ImU32 accent) {
    if (selected) return {interactive ? accent : half_opacity(accent), ON_ACCENT};
    if (!interactive) return {std::nullopt, theme::DIM};
    if (hovered) return {theme::HOVERED, theme::TEXT};
    return {std::nullopt, theme::TEXT_SECONDARY};
}

// Premultiplies each channel by alpha with rounding, then halves all four, rounding up: an opaque
// colour with red 200 keeps 200 after premultiplying, halves to 100, and its alpha 255 becomes
// 128.
ImU32 half_opacity(ImU32 c) {
    const int a = channel(c, IM_COL32_A_SHIFT);
    auto premultiply = [&](int shift) { return (channel(c, shift) * a + 127) / 255; };
    auto half = [](int v) { return (v + 1) / 2; };  // halves round up: 255 gives 128
    return theme::premultiplied(uint8_t(half(premultiply(IM_COL32_R_SHIFT))), uint8_t(half(premultiply(IM_COL32_G_SHIFT))),
                                uint8_t(half(premultiply(IM_COL32_B_SHIFT))), uint8_t(half(a)));
}

// ---- Switch ----

ImU32 blend(ImU32 off, ImU32 on, float t) {
    // Linear per channel, with +0.5 to round to nearest, clamped to a byte; alpha is always 255.
    // Between 42 and 200 at t = 0.5: 121 + 0.5 gives 121.
    auto mix = [&](int shift) {
        float v = (1 - t) * float(channel(off, shift)) + t * float(channel(on, shift)) + 0.5f;
        return uint8_t(std::clamp(v, 0.0f, 255.0f));
    };
    return IM_COL32(mix(IM_COL32_R_SHIFT), mix(IM_COL32_G_SHIFT), mix(IM_COL32_B_SHIFT), 255);
}

// 0 gives 0, 1 gives 1 and 0.5 gives 0.875: fast at first, slowing at the end.
float ease_out_cubic(float x) { return (x - 1) * (x - 1) * (x - 1) + 1; }

float switch_position(bool on) {
    // The theme's animation time is 0, so the eased position is at its end in the frame it flips.
    static_assert(theme::ANIMATION_TIME == 0.0f, "the switch would need its animation");
    return ease_out_cubic(on ? 1.0f : 0.0f);
}

ImU32 switch_track(float t) { return blend(TRACK_OFF, TRACK_ON, t); }
ImU32 switch_knob(float t) { return blend(KNOB_OFF, KNOB_ON, t); }
// t = 0 puts the knob's centre KNOB_INSET right of the track's left end, t = 1 that far left of
// its right end: a track from 100 to 144 gives 111 and 133.
float switch_knob_x(float left, float right, float t) { return (1 - t) * (left + KNOB_INSET) + t * (right - KNOB_INSET); }

// ---- Level bar ----

float level_fraction(float level) { return level > 0 ? std::min(level, 1.0f) : 0.0f; }

std::optional<ImU32> level_colour(float level) {
    // Written as !(level > 0) so that NaN, 0 and negatives draw no fill. Above 0.9 is red, above
    // 0.6 orange, the rest the live timecode colour: 0.95 is red, exactly 0.9 orange, 0.3 the
    // timecode colour.
    if (!(level > 0)) return std::nullopt;
    if (level > 0.9f) return theme::ERROR_RED;
    if (level > 0.6f) return theme::ACCENT_ORANGE;
    return theme::LIVE_TIMECODE;
}

// ---- Texts ----

std::string lane_tag_text(size_t lane_index) { return "LTC " + std::to_string(lane_index + 1); }

std::string seconds_text(double seconds) {
    // NaN, zero and negative times show the dash; others get one fixed decimal and an s, so 12.34
    // gives "12.3s".
    if (!(seconds > 0)) return std::string(DASH);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr) + "s";
}

float section_gap(bool first) { return first ? 0.0f : 8.0f; }

// ---- Drawing ----

Response icon_button(const char* id_text, Icon kind, bool selected, ImU32 accent, bool interactive, float side) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Response r;
    // When the window skips items nothing is laid out; when ItemAdd refuses the square, it has
    // still taken its space through ItemSize, and the empty Response returns undrawn.
    if (window->SkipItems) return r;
    const ImGuiID id = window->GetID(id_text);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + side, pos.y + side));
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) return r;
    // Only interactive buttons get ButtonBehavior and so can report a click; the others report
    // hover only.
    if (interactive) {
        bool held = false;
        r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held);
    } else {
        r.hovered = ImGui::ItemHoverable(bb, id);
    }
    const IconLook look = icon_look(selected, interactive, r.hovered, accent);
    ImDrawList* dl = window->DrawList;
    if (look.fill) dl->AddRectFilled(bb.Min, bb.Max, *look.fill, BUTTON_ROUNDING);
    draw_moved(dl, shapes_at_origin(kind, side / 36), bb.GetCenter(), look.icon);
    return r;
}

void padlock(ImDrawList* dl, ImU32 colour, bool locked, ImVec2 c, float u) {
    auto shapes = padlock_shapes(locked, c, u);
    // A fully transparent colour draws no shackle (and a body of that colour shows nothing).
    if ((colour >> IM_COL32_A_SHIFT & 0xff) == 0) shapes.pop_back();
    draw(dl, shapes, colour);
}

Response toggle_switch(const char* id, bool& on) {
    Response r;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The flip happens before drawing, so the frame that takes the click already draws the new
    // position; clicked and changed are both set.
    if (ImGui::InvisibleButton(id, SWITCH_SIZE)) {
        on = !on;
        r.clicked = r.changed = true;
    }
    r.hovered = ImGui::IsItemHovered();
    const float t = switch_position(on);
    const ImVec2 max(pos.x + SWITCH_SIZE.x, pos.y + SWITCH_SIZE.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, max, switch_track(t), TRACK_ROUNDING);
    dl->AddCircleFilled(ImVec2(switch_knob_x(pos.x, max.x, t), (pos.y + max.y) / 2), KNOB_RADIUS, switch_knob(t));
    return r;
}

void level_bar(float level) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // At least 1 wide; the fill is width × level_fraction, drawn from the left end.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(width, LEVEL_BAR_HEIGHT));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + LEVEL_BAR_HEIGHT), LEVEL_TRACK, LEVEL_ROUNDING);
    if (auto colour = level_colour(level))
        dl->AddRectFilled(pos, ImVec2(pos.x + width * level_fraction(level), pos.y + LEVEL_BAR_HEIGHT), *colour,
                          LEVEL_ROUNDING);
}

void lane_tag(size_t lane_index) {
    // ASCII only: nothing to note.
    const std::string label = lane_tag_text(lane_index);
    const ImVec2 pos = ImGui::GetCursorPos();
    // Moves down to centre the text in the tag's height, then back to the tag's corner so one
    // Dummy reserves the whole tag; index 0 reads "LTC 1".
    ImGui::SetCursorPos(ImVec2(pos.x, pos.y + (LANE_TAG_SIZE.y - line_height()) / 2));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::ACCENT_GREEN);
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    ImGui::SetCursorPos(pos);
    ImGui::Dummy(LANE_TAG_SIZE);
}

void label_slot(std::string_view label, ImU32 colour, bool wrap) {
    theme::note_text(label);
    const ImVec2 pos = ImGui::GetCursorPos();
    const float wrap_width = wrap ? LABEL_SLOT_SIZE.x : -1.0f;
    // Measured at the slot width when wrapping (-1 measures one line), so the centring uses the
    // wrapped height; the max with 0 starts a text taller than the slot at its top.
    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size(), false, wrap_width);
    ImGui::SetCursorPos(ImVec2(pos.x, pos.y + std::max(0.0f, (LABEL_SLOT_SIZE.y - size.y) / 2)));
    if (wrap) ImGui::PushTextWrapPos(pos.x + LABEL_SLOT_SIZE.x);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::SetCursorPos(pos);
    ImGui::Dummy(LABEL_SLOT_SIZE);
}

void text(std::string_view s, ImU32 colour, float size, theme::Family family) {
    theme::note_text(s);
    std::optional<theme::FontScope> font;
    // A size of 0 or less keeps the current font, and a colour of 0 the current text colour; the
    // font scope ends when the function returns.
    if (size > 0) font.emplace(family, size);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    if (colour) ImGui::PopStyleColor();
}

bool input_text(const char* label, std::string& value, ImGuiInputTextFlags flags) {
    theme::note_text(value);
    bool changed = ImGui::InputText(label, &value, flags);
    theme::note_text(value);  // pasted text shows in this frame: it is drawn again with its glyphs
    return changed;
}

bool input_text_with_hint(const char* label, const char* hint, std::string& value, ImGuiInputTextFlags flags) {
    theme::note_text(value);
    theme::note_text(hint);
    bool changed = ImGui::InputTextWithHint(label, hint, &value, flags);
    theme::note_text(value);
    return changed;
}

void field_caption(std::string_view s) { text(s, theme::TEXT_SECONDARY, CAPTION_SIZE); }
void setting_hint(std::string_view s) { text(s, theme::TEXT_SECONDARY, HINT_SIZE); }

void modal_heading(std::string_view s) {
    text(s, theme::STRONG, MODAL_HEADING_SIZE);
    space(8);
}

void cell_hint() { text(DASH, theme::DIM); }

void wrapped_label(std::string_view s) {
    theme::note_text(s);
    theme::FontScope font(theme::Family::Proportional, WRAPPED_SIZE);
    ImGui::PushTextWrapPos(0.0f);  // the available width
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopTextWrapPos();
}

void settings_section(std::string_view title, std::string_view description, bool first) {
    // Must run inside a table of at least two columns, where it starts a new row. The gap is
    // rounded to 1/32 of a point.
    const float gap = std::round(section_gap(first) * 32) / 32;
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::PushID("section-title");
    // Both cells are shifted by the same gap, so the title and the description start level.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap);
    text(title, theme::ACCENT_GREEN, SECTION_TITLE_SIZE);
    ImGui::PopID();
    ImGui::TableSetColumnIndex(1);
    ImGui::PushID("section-text");
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap);
    {
        theme::note_text(description);
        theme::FontScope font(theme::Family::Proportional, SECTION_TEXT_SIZE);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_SECONDARY);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(description.data(), description.data() + description.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
}

bool button(const char* label, ImVec2 size) {
    theme::note_text(label);
    theme::StyleScope style(theme::TextStyle::Button);
    // The height is at least INTERACT_HEIGHT; the width is passed on unchanged.
    return ImGui::Button(label, ImVec2(size.x, std::max(size.y, theme::INTERACT_HEIGHT)));
}

void space(float points) {
    // Moves the window-local cursor only; no item is submitted.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points);
}

namespace {

// ImGui's drag field, with a single click (no drag) turning it into a field to type in: the one
// place the window's number fields are made.
bool drag_field(const char* id, ImGuiDataType type, void* value, float speed, const void* min, const void* max,
                const char* format, ImGuiSliderFlags flags) {
    ImGuiIO& io = ImGui::GetIO();
    // The global flag is set only for this one field and restored after it, so other drag widgets
    // keep their own behaviour.
    const bool click_types = io.ConfigDragClickToInputText;
    io.ConfigDragClickToInputText = true;
    const bool changed = ImGui::DragScalar(id, type, value, speed, min, max, format, flags);
    io.ConfigDragClickToInputText = click_types;
    return changed;
}

}  // namespace

bool drag_number(const char* id, int64_t& value, int64_t min, int64_t max, float speed, const char* format) {
    // Edited as a signed number whatever the field's own type: ImGui reads a typed "-5" into an
    // unsigned field as a number near its top, which the limits then turn into the maximum.
    ImS64 v = value;
    const ImS64 lo = min, hi = max;
    if (!drag_field(id, ImGuiDataType_S64, &v, speed, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp)) return false;
    // Clamped once more after the edit, and a result equal to the old value reports no change:
    // with limits 0 to 10, a typed -5 stores 0.
    v = std::clamp(v, lo, hi);
    if (v == value) return false;
    value = v;
    return true;
}

bool drag_real(const char* id, float& value, float min, float max, float speed, const std::string& shown) {
    float v = value;
    // The shown string is the display format; NoRoundToFormat keeps the dragged value's full
    // precision instead of rounding it to that format.
    if (!drag_field(id, ImGuiDataType_Float, &v, speed, &min, &max, shown.c_str(),
                    ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat))
        return false;
    v = std::clamp(v, min, max);
    if (v == value) return false;
    value = v;
    return true;
}

}  // namespace ui
