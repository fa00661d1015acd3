#pragma once
// Widgets and painters the panels share: the icon button with its nine vector icons, the padlock,
// the on/off switch, the level bar, the lane tag, a fixed-size label slot, the text helpers
// (captions, hints, headings, wrapped text, a placeholder dash), the heading row of a settings
// section, a text button of the theme's button style, the number fields, the seconds formatter and
// the arc points.
//
// What a widget decides (its look per state, its texts, its shapes) is a plain function below,
// tested without a window; the drawing functions only render that answer. None keeps state between
// frames: the caller owns every value.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme.h"

namespace ui {

// ---- Icons ----

enum class Icon : uint8_t {
    LockOpen = 0,    // show lock off, cue row unlocked
    LockClosed = 1,  // show lock on, cue row locked
    Pin = 2,         // window always on top
    Undo = 3,
    Redo = 4,
    Skip = 5,     // circle with a slash
    Levels = 6,   // five level bars: the audio input panel
    Toolbar = 7,  // window with a title band: the cue list toolbar
    Log = 8,      // three bulleted lines: the log panel
};

// One shape of a drawing, in screen coordinates.
struct Shape {
    enum class Kind : uint8_t { Polyline, ClosedPolyline, FilledPolygon, FilledRect };
    Kind kind;
    std::vector<ImVec2> points;  // a filled rect: its two corners, top left first
    float width = 0;             // lines: stroke width (0 or less draws nothing)
    float rounding = 0;          // filled rects: corner radius
};

// The shapes of an icon centred at `c`, with `u` the unit length (side / 36).
std::vector<Shape> icon_shapes(Icon kind, ImVec2 c, float u);
// The padlock centred at `c`: body, then shackle (raised and open on the right when unlocked).
std::vector<Shape> padlock_shapes(bool locked, ImVec2 c, float u);
// 25 points from angle a0 to a1 (degrees) on the circle of radius r around c, y downwards:
// (c.x + r cos a, c.y − r sin a).
std::array<ImVec2, 25> arc_points(float a0, float a1, ImVec2 c, float r);

// The icon button's fill (none when absent) and icon colour.
struct IconLook {
    std::optional<ImU32> fill;
    ImU32 icon;
};
IconLook icon_look(bool selected, bool interactive, bool hovered, ImU32 accent);
inline constexpr ImU32 ON_ACCENT = theme::rgb(0x1a1405);  // an icon on an accent fill
// A colour at half opacity: its premultiplied channels halved, rounded.
ImU32 half_opacity(ImU32 colour);

// ---- Switch ----

inline const ImVec2 SWITCH_SIZE{46, 22};
// Per channel (1 − t)·off + t·on, rounded and clamped; opaque.
ImU32 blend(ImU32 off, ImU32 on, float t);
float ease_out_cubic(float x);
// The knob's position 0 (off) to 1 (on). The theme's animation time is 0: it is at its end at once.
float switch_position(bool on);
ImU32 switch_track(float t);
ImU32 switch_knob(float t);
float switch_knob_x(float left, float right, float t);

// ---- Level bar ----

inline constexpr float LEVEL_BAR_HEIGHT = 6;
inline constexpr ImU32 LEVEL_TRACK = theme::rgb(0x20232a);
// The filled fraction of the width (0 to 1).
float level_fraction(float level);
// The fill colour; none for a level of 0 or below.
std::optional<ImU32> level_colour(float level);

// ---- Texts ----

inline const ImVec2 LANE_TAG_SIZE{46, 30};
inline const ImVec2 LABEL_SLOT_SIZE{264, 30};
// "LTC 1" or "LTC 2" for lane index 0 or 1.
std::string lane_tag_text(size_t lane_index);
// The placeholder of an empty cell, an en dash.
inline constexpr std::string_view DASH = "–";
// A seconds number field's text: "–" for 0 or less, else one decimal and "s" (0.5s, 2.0s).
std::string seconds_text(double seconds);
// The gap above a settings section's heading row: none for the first section.
float section_gap(bool first);

// ---- Drawing ----

struct Response {
    bool clicked = false;
    bool hovered = false;
    bool changed = false;  // the value the widget edits changed
};

// A square button of `side` with an icon. A button that is not interactive only senses the
// pointer (for its tooltip) and cannot be clicked. `id` is the ImGui identity.
Response icon_button(const char* id, Icon kind, bool selected, ImU32 accent, bool interactive, float side);
// Draws the padlock with centre `c` and unit `u`.
void padlock(ImDrawList* draw, ImU32 colour, bool locked, ImVec2 c, float u);
// The on/off switch (46 × 22); a click anywhere on it flips `on` and marks the response changed.
Response toggle_switch(const char* id, bool& on);
// A bar across the available width, 6 high, filled to the level.
void level_bar(float level);
// "LTC 1"/"LTC 2" in the accent green, in a 46 × 30 box.
void lane_tag(size_t lane_index);
// A text in a 264 × 30 box (taken whole even for a short text), centred vertically.
void label_slot(std::string_view text, ImU32 colour = theme::TEXT, bool wrap = false);
// Small texts: a field's caption (12.5, secondary), a setting's hint (12, secondary).
void field_caption(std::string_view text);
void setting_hint(std::string_view text);
// A dialog's heading: 18, white, then 8 points of space.
void modal_heading(std::string_view text);
// The placeholder dash of an empty cell, in the dim colour.
void cell_hint();
// Text of size 13 wrapping at the full available width.
void wrapped_label(std::string_view text);
// One heading row of the settings grid (an ImGui table of two columns): the title (13, green,
// never wrapping) and the description (12, secondary), both after the section gap. Each row of
// that grid starts with `ImGui::TableNextRow`.
void settings_section(std::string_view title, std::string_view description, bool first);
// A plain text button in the button text style (13.5), at least the interaction height.
bool button(const char* label, ImVec2 size = ImVec2(0, 0));
// A text, noted for the atlas: in `colour` (0: the current text colour), at `size` of `family`
// (size 0: the current font and size).
void text(std::string_view text, ImU32 colour = 0, float size = 0,
          theme::Family family = theme::Family::Proportional);
// A single-line text field on `value` (with a greyed hint while empty); what it shows, typed,
// pasted or set by the program, is noted for the atlas.
bool input_text(const char* label, std::string& value, ImGuiInputTextFlags flags = 0);
bool input_text_with_hint(const char* label, const char* hint, std::string& value, ImGuiInputTextFlags flags = 0);
// Space below the last item, beyond the item spacing.
void space(float points);

// ---- Number fields ----
//
// Every number field of the window is one of these: dragged sideways to change, or typed into after
// a single click (Enter or a click elsewhere ends the typing). True on the frame the operator
// changed the value; drawing alone never changes it, whatever it holds.

// A whole number within [min, max], shown with `format` (one "%lld" with any text around it). A
// typed number below the minimum gives the minimum ("-5", "-0"), one above the maximum the maximum;
// a text that is no number leaves the value.
bool drag_number(const char* id, int64_t& value, int64_t min, int64_t max, float speed, const char* format);
// The same on a field of any integer type that holds [min, max].
template <class T>
bool drag_number_of(const char* id, T& field, int64_t min, int64_t max, float speed, const char* format) {
    int64_t v = static_cast<int64_t>(field);
    if (!drag_number(id, v, min, max, speed, format)) return false;
    field = static_cast<T>(v);
    return true;
}
// A real number within [min, max], drawn as `shown` (a text of its own without "%", not a format).
bool drag_real(const char* id, float& value, float min, float max, float speed, const std::string& shown);

}  // namespace ui
