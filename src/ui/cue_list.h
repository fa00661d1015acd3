#pragma once
// What the cue list panel, its table and its cell editors decide, without drawing: the columns,
// each row's state and look, the texts and colours of the cells, the limits of the editors and
// the toolbar's state. The drawing code (cue_panel.cpp, cue_table.cpp, cue_editors.cpp) asks these
// and renders the answers; the record applies the edits (app_cues.cpp).
#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "theme.h"
#include "worker.h"

namespace ui {

// ---- Columns ----

enum class Col : uint8_t {
    Colour, Number, Fire, Time, UseNow, Lane, Action, Deck, Layer, Column, Ends, Fades, Hold, Note, Skip, Lock, Delete
};
inline constexpr size_t COLUMN_COUNT = 17;
// Fixed widths; the note takes what is left (see RowLayout).
inline constexpr std::array<float, COLUMN_COUNT> COLUMN_WIDTH = {28, 44, 30, 104, 32, 36, 124, 152, 48,
                                                                 56, 104, 104, 50, 0, 32, 32, 26};
inline constexpr float CELL_HEIGHT = 30;
inline constexpr float CELL_SPACING = 6;
inline constexpr float CELL_CLIP_GROW = 2;  // a cell draws up to 2 points beyond its box
inline constexpr float NOTE_MIN_WIDTH = 110;
inline constexpr float AFTER_NOTE = 118;  // skip, lock and delete with their spacing

// A row's frame around its cells.
inline constexpr float ROW_ROUNDING = 8;
inline constexpr float ROW_MARGIN_LEFT = 10;
inline constexpr float ROW_MARGIN_RIGHT = 4;
inline constexpr float ROW_MARGIN_Y = 3;
inline constexpr float ROW_BORDER = 2;
inline constexpr float ROW_GAP = 4;
inline constexpr float ROW_HEIGHT = CELL_HEIGHT + 2 * ROW_MARGIN_Y;
inline constexpr float ROW_STRIDE = ROW_HEIGHT + ROW_GAP;  // every row has the same height

// Header texts of the columns; none for the columns without one.
struct ColumnHeader {
    const char* zh;
    const char* en;
};
std::optional<ColumnHeader> column_header(Col col);

// Where each cell starts, from the left of the row's content, and the note's width.
struct RowLayout {
    std::array<float, COLUMN_COUNT> x{};
    float note_width = NOTE_MIN_WIDTH;
    bool lane_shown = false;
};
// `width`: the row's content width. The LTC column exists only while it is shown.
RowLayout row_layout(float width, bool lane_shown);
// The window width the table needs: the cells before the note, what lies outside the row
// (`outside`: the window's content width minus the row's), the note's minimum and what follows it.
float natural_width(const RowLayout& layout, float outside);

// ---- The frame's inputs ----

// The time key of a timecode, as cues are ordered: ((h·60 + m)·60 + s)·100 + f.
uint64_t time_key(const tc::Tc& t);

// One LTC input as the table sees it.
struct LaneNow {
    std::optional<uint64_t> key;  // the current timecode's time key; none without timecode
    uint32_t fps = 30;            // the input's rate, else the setting's (30 for automatic)
};

// Per-frame values the panel derives once for the table.
struct TableInputs {
    std::array<LaneNow, 2> lanes;
    bool locked = false;
    bool lane_column = false;  // the LTC column is shown
    bool ltc2_on = false;
    bool any_playing = false;
    bool focus = false;  // a text field has the keyboard focus: no automatic scrolling
};
TableInputs table_inputs(const worker::Shared& status, const model::Settings& settings, bool focus);
// The LTC column shows while the second input is on, or while a cue follows LTC 2 without it.
bool lane_column_shown(bool ltc2_on, const std::vector<model::Cue>& cues);
// The cue's LTC input as an index (model::ltc_lane): 1 for `ltc` 2 (LTC 2), else 0.
size_t lane_index(const model::Cue& cue);

// ---- Rows ----

inline constexpr std::array<ColumnHeader, 8> GROUP_NAMES = {{
    {"紅", "Red"}, {"橙", "Orange"}, {"黃", "Yellow"}, {"綠", "Green"},
    {"青", "Cyan"}, {"藍", "Blue"}, {"紫", "Purple"}, {"粉", "Pink"},
}};
inline constexpr std::array<ImU32, 8> GROUP_COLOURS = {
    theme::rgb(0xf87171), theme::rgb(0xfb923c), theme::rgb(0xfacc15), theme::rgb(0x4ade80),
    theme::rgb(0x22d3ee), theme::rgb(0x60a5fa), theme::rgb(0xa78bfa), theme::rgb(0xf472b6),
};
// The colour of group 1..8; none for 0 and anything above 8.
std::optional<ImU32> group_colour(uint8_t color);
// A group colour's row tint: each premultiplied channel times 0.1, rounded.
ImU32 group_fill(ImU32 colour);

inline constexpr ImU32 PLAYING_FILL = theme::premultiplied(50, 15, 7, 52);
inline constexpr ImU32 FIELD_FILL = theme::premultiplied(7, 7, 7, 7);  // text fields inside a row
inline constexpr ImU32 TRANSPARENT = IM_COL32(0, 0, 0, 0);
inline constexpr float PASSED_OPACITY = 0.3f;
inline constexpr float OTHERS_PLAYING_OPACITY = 0.85f;
inline constexpr float SKIPPED_OPACITY = 0.4f;

struct RowState {
    bool playing = false;
    bool editable = false;  // show lock off and the row not locked
    bool passed = false;
    std::optional<ImU32> group;
    std::optional<ImU32> fill;
    ImU32 border = TRANSPARENT;  // 2 wide
    float opacity = 1;           // of everything drawn in the row
};
RowState row_state(const model::Cue& cue, const TableInputs& in, std::span<const std::string> playing);

// ---- Cells ----

// The fire button: circle (none without) and triangle.
struct FireLook {
    std::optional<ImU32> circle;  // radius 12.5
    ImU32 triangle;
    float size;  // s: corners (cx − 0.7s, cy − s), (cx + s, cy), (cx − 0.7s, cy + s)
};
FireLook fire_look(bool playing, bool hovered);
std::array<ImVec2, 3> fire_triangle(ImVec2 centre, float size);
const char* fire_tooltip(bool playing, bool locked);
// Under the show lock a cue fires only on a double click.
bool fires(bool locked, bool clicked, bool double_clicked);

// The timecode field's text colour: red when the text does not parse.
ImU32 time_colour(std::string_view text, bool playing);
// The time to store when the field lets go of the focus: the trimmed text, when it differs.
std::optional<std::string> time_commit(std::string_view text, std::string_view time);

struct LaneToggle {
    const char* text;
    ImU32 colour;
    const char* tooltip;
    uint8_t next;  // the input a click sets
};
LaneToggle lane_toggle(uint8_t ltc, bool ltc2_on);

// Which number cells an action uses, and their hints.
bool layer_used(model::Action a);
bool column_used(model::Action a);
const char* layer_hint();
const char* column_hint(model::Action a);
inline constexpr uint32_t NUMBER_MIN = 1;
inline constexpr uint32_t NUMBER_MAX = 999;
inline constexpr float NUMBER_DRAG_SPEED = 0.05f;

struct HoldLook {
    ImU32 text;
    std::optional<ImU32> fill;
    std::optional<ImU32> border;  // 1 wide
};
HoldLook hold_look(bool on);

const char* skip_tooltip(bool skipped);
const char* lock_tooltip(bool locked);

// ---- Editors ----

// The colour button's face.
struct ColourFace {
    const char* text;  // "●" with a group, "○" without
    ImU32 colour;
};
ColourFace colour_face(uint8_t color);

struct ActionChoice {
    model::Action action;
    const char* zh;
    const char* en;
    const char* tip_zh;
    const char* tip_en;
};
const std::array<ActionChoice, 4>& action_choices();
const char* action_label(model::Action a);

// What the end-time cell shows.
enum class EndsCell : uint8_t { Countdown, Summary, Field, Dash };
EndsCell ends_cell(const model::Cue& cue, bool playing, const TableInputs& in);
// Seconds of a time key at `fps` (1 when 0).
double key_seconds(uint64_t key, uint32_t fps);
// "-m:ss" until the latest end that parses; none when none parses or the input has no timecode.
std::optional<std::string> countdown_text(const std::vector<model::LayerEnd>& ends, const LaneNow& lane);
// The layer whose end a clip cue edits: its layer, 1 for 0.
uint32_t end_layer(const model::Cue& cue);
// The first end of that layer when it is not blank, else "".
std::string_view end_value(const model::Cue& cue);
ImU32 end_colour(std::string_view text);
// The end time to store when the field lets go of the focus: the trimmed text, when it differs.
std::optional<std::string> end_commit(std::string_view text, std::string_view current);
// The end-time cell's tooltip, and its lines after the first.
std::string ends_summary(const std::vector<model::LayerEnd>& ends);
std::vector<std::string> layer_end_labels(const std::vector<model::LayerEnd>& ends);

// Which fade fields a cue may use; none for the clear actions (the cell shows "–").
struct FadeRule {
    bool in = false;
    bool out = false;
};
std::optional<FadeRule> fade_rule(const model::Cue& cue);
inline constexpr float FADE_MIN = 0;
inline constexpr float FADE_MAX = 10;
inline constexpr float FADE_DRAG_SPEED = 0.05f;
inline constexpr float FADE_FIELD_WIDTH = 50;
float clamp_fade(float seconds);
const char* fade_tooltip(int field, bool allowed);

// ---- Toolbar ----

struct Toolbar {
    bool undo = false;
    bool redo = false;
    bool now = false;  // "+ Current timecode"
    bool blank = false;
    bool arena = false;  // building cues from an Arena save
    bool import = false;
    bool export_ = true;
    std::string now_text;       // LTC 1's timecode, when there is one
    const char* now_tip = "";  // the tooltip of a disabled "+ Current timecode"
};
Toolbar toolbar(bool locked, bool can_undo, bool can_redo, const worker::LaneStatus& ltc1);

}  // namespace ui
