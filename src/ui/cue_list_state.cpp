// The cue list panel's decisions (see cue_list.h).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app.h"
#include "i18n.h"
#include "ui/cue_list.h"

namespace ui {

namespace {

// A channel of an opaque colour.
uint8_t channel(ImU32 c, int shift) { return uint8_t(c >> shift & 0xff); }

}  // namespace

// ---- Columns ----

std::optional<ColumnHeader> column_header(Col col) {
    switch (col) {
        case Col::Number: return ColumnHeader{"編號", "No."};
        case Col::Time: return ColumnHeader{"時間碼", "Timecode"};
        // The same in every language.
        case Col::Lane: return ColumnHeader{nullptr, "LTC"};
        case Col::Action: return ColumnHeader{"動作", "Action"};
        case Col::Deck: return ColumnHeader{nullptr, "Deck"};
        case Col::Layer: return ColumnHeader{nullptr, "Layer"};
        case Col::Column: return ColumnHeader{"Column/格", "Col/Slot"};
        case Col::Ends: return ColumnHeader{"播完", "Ends"};
        case Col::Fades: return ColumnHeader{"淡入 / 淡出", "Fade in / out"};
        case Col::Note: return ColumnHeader{"備註", "Note"};
        default: return std::nullopt;
    }
}

// Builds the x start of every column, left to right, each advancing by its fixed width plus
// CELL_SPACING. The Note column takes whatever width is left after AFTER_NOTE, but never less than
// NOTE_MIN_WIDTH, and the columns after it continue from its end.
RowLayout row_layout(float width, bool lane_shown) {
    RowLayout out;
    out.lane_shown = lane_shown;
    float x = 0;
    for (size_t i = 0; i < COLUMN_COUNT; ++i) {
        const Col col = Col(i);
        // The start is stored before the skip, so a hidden Lane column shares its x with the
        // column that follows it.
        out.x[i] = x;
        if (col == Col::Lane && !lane_shown) continue;  // takes no room, not even its spacing
        if (col == Col::Note) {
            // With a width of 0, as the header line passes, this is always NOTE_MIN_WIDTH.
            out.note_width = std::max(width - x - AFTER_NOTE, NOTE_MIN_WIDTH);
            x += out.note_width + CELL_SPACING;
            continue;
        }
        x += COLUMN_WIDTH[i] + CELL_SPACING;
    }
    return out;
}

// The narrowest total that still fits every column up to Note, the note at its minimum, the
// trailing AFTER_NOTE and `outside`, the space around the rows that cue_table measures.
float natural_width(const RowLayout& layout, float outside) {
    return layout.x[size_t(Col::Note)] + outside + NOTE_MIN_WIDTH + AFTER_NOTE;
}

// ---- The frame's inputs ----

uint64_t time_key(const tc::Tc& t) {
    // Packs the time into one integer with 100 slots per second, so keys order like times while
    // frames stay below 100. For example, 01:02:03:04 gives ((1*60+2)*60+3)*100+4 = 372304.
    // key_seconds decodes it.
    return ((uint64_t{t.hours} * 60 + t.minutes) * 60 + t.seconds) * 100 + t.frames;
}

// The lane column also stays when the second input is off but some cue still follows lane index 1,
// so that cue can be switched back.
bool lane_column_shown(bool ltc2_on, const std::vector<model::Cue>& cues) {
    if (ltc2_on) return true;
    return std::any_of(cues.begin(), cues.end(), [](const model::Cue& c) { return lane_index(c) == 1; });
}

size_t lane_index(const model::Cue& cue) { return model::ltc_lane(cue.ltc); }

TableInputs table_inputs(const worker::Shared& status, const model::Settings& settings, bool focus) {
    TableInputs in;
    // A lane that reports no rate falls back to the configured rate, or to 30 if the setting gives
    // none.
    const uint32_t setting = model::rate(settings.fps).value_or(30);
    for (size_t i = 0; i < 2; ++i) {
        const worker::LaneStatus& lane = status.lanes[i];
        // Without a current timecode the key stays empty, which turns off the passed marking and
        // the countdowns for cues on that lane.
        if (lane.tc) in.lanes[i].key = time_key(*lane.tc);
        in.lanes[i].fps = lane.fps.value_or(setting);
    }
    in.locked = settings.locked;
    in.ltc2_on = settings.ltc2;
    in.lane_column = lane_column_shown(settings.ltc2, settings.cues);
    in.any_playing = !status.playing.empty();
    in.focus = focus;
    return in;
}

// ---- Rows ----

std::optional<ImU32> group_colour(uint8_t color) {
    // Colour 0 means no group. Values 1 to N pick GROUP_COLOURS[0] to [N-1], and anything larger
    // gives no colour.
    if (color < 1 || color > GROUP_COLOURS.size()) return std::nullopt;
    return GROUP_COLOURS[color - 1];
}

ImU32 group_fill(ImU32 colour) {
    // Every channel, alpha included, is scaled to a tenth and rounded. For example, 200 becomes 20
    // and 255 becomes lround(25.5) = 26.
    auto tenth = [&](int shift) { return uint8_t(std::lround(channel(colour, shift) * 0.1)); };
    return theme::premultiplied(tenth(IM_COL32_R_SHIFT), tenth(IM_COL32_G_SHIFT), tenth(IM_COL32_B_SHIFT),
                                tenth(IM_COL32_A_SHIFT));
}

RowState row_state(const model::Cue& cue, const TableInputs& in, std::span<const std::string> playing) {
    RowState st;
    // A row counts as playing when its cue id appears in the worker's playing list.
    st.playing = std::find(playing.begin(), playing.end(), cue.id) != playing.end();
    st.editable = !in.locked && !cue.locked;
    st.group = group_colour(cue.color);
    if (!st.playing) {
        const LaneNow& lane = in.lanes[lane_index(cue)];
        if (lane.key) {
            const uint64_t key = model::time_key(cue.time);  // the most for a time that does not parse
            // A time that does not parse is never marked passed. Otherwise the cue is passed once
            // the lane's current key reaches its key, the equal case included.
            st.passed = key != UINT64_MAX && *lane.key >= key;
        }
    }
    // Playing wins over the group colour: a playing row gets the playing fill and an orange
    // border, and the group fill only shows otherwise.
    if (st.playing) {
        st.fill = PLAYING_FILL;
        st.border = theme::ACCENT_ORANGE;
    } else if (st.group) {
        st.fill = group_fill(*st.group);
    }
    // The passed dimming takes priority over the dimming of rows that are not playing while
    // another one is. The skip factor multiplies on top of either, even on a playing row.
    if (!st.playing) {
        if (st.passed) st.opacity *= PASSED_OPACITY;
        else if (in.any_playing) st.opacity *= OTHERS_PLAYING_OPACITY;
    }
    if (cue.skip) st.opacity *= SKIPPED_OPACITY;
    return st;
}

// ---- Cells ----

FireLook fire_look(bool playing, bool hovered) {
    // Each look gives the optional circle fill, the triangle colour and the triangle half-height.
    // Playing is checked before hover, and the idle look has no circle.
    if (playing) return {theme::ACCENT_ORANGE, IM_COL32(0, 0, 0, 255), 5.5f};
    if (hovered) return {theme::HOVERED, theme::TEXT, 5.0f};
    return {std::nullopt, theme::TEXT_SECONDARY, 4.5f};
}

std::array<ImVec2, 3> fire_triangle(ImVec2 c, float s) {
    // The triangle points right. For s = 5 its corners are (c.x-3.5, c.y-5), (c.x+5, c.y) and
    // (c.x-3.5, c.y+5).
    return {ImVec2(c.x - 0.7f * s, c.y - s), ImVec2(c.x + s, c.y), ImVec2(c.x - 0.7f * s, c.y + s)};
}

// The order of the checks matches `fires`: under the show lock the tooltip asks for a double
// click.
const char* fire_tooltip(bool playing, bool locked) {
    if (playing) return i18n::pick("播放中。按一下重新觸發", "Playing. Click to fire again");
    if (locked) return i18n::pick("按兩下手動觸發這個 cue", "Double-click to fire this cue");
    return i18n::pick("手動觸發這個 cue", "Fire this cue");
}

// Under the show lock only a double click fires a cue; otherwise a single click does.
bool fires(bool locked, bool clicked, bool double_clicked) { return locked ? double_clicked : clicked; }

ImU32 time_colour(std::string_view text, bool playing) {
    // Text that does not parse shows red even on a playing row.
    if (!tc::Tc::parse(text)) return theme::ERROR_RED;
    return playing ? theme::ACCENT_ORANGE : theme::TEXT;
}

// The text is trimmed of Unicode whitespace. Trimmed text equal to the stored time produces no
// edit, so focusing and leaving a field changes nothing. Otherwise the trimmed text is returned
// whether it parses or not.
std::optional<std::string> time_commit(std::string_view text, std::string_view time) {
    std::string_view trimmed = tc::trim_unicode(text);
    if (trimmed == time) return std::nullopt;
    return std::string(trimmed);
}

// Returns the label, the colour, the tooltip and the value to write to the cue's ltc field on a
// click. Lane index 1 is labelled "2" and switches to 1; every other lane is labelled "1" and
// switches to 2.
LaneToggle lane_toggle(uint8_t ltc, bool ltc2_on) {
    if (model::ltc_lane(ltc) == 1) {
        if (ltc2_on)
            return {"2", theme::ACCENT_GREEN,
                    i18n::pick("跟第二組 LTC（Arena 的 SMPTE 2）。按一下改成 LTC 1",
                               "Follows the second LTC (Arena SMPTE 2). Click for LTC 1"),
                    1};
        // Orange marks a cue on the second lane while that input is off.
        return {"2", theme::ACCENT_ORANGE,
                i18n::pick("跟 LTC 2，但第二組 LTC 沒開（進階設定）：這個 cue 不會自動觸發。按一下改成 LTC 1",
                           "Follows LTC 2, but the second LTC input is off (Advanced settings): this cue won't "
                           "fire. Click for LTC 1"),
                1};
    }
    return {"1", theme::TEXT_SECONDARY,
            i18n::pick("跟第一組 LTC（Arena 的 SMPTE 1）。按一下改成 LTC 2",
                       "Follows the first LTC (Arena SMPTE 1). Click for LTC 2"),
            2};
}

// number_field draws a dash in these cells for actions that do not use them.
bool layer_used(model::Action a) { return a == model::Action::Clip || a == model::Action::ClearLayer; }
bool column_used(model::Action a) { return a == model::Action::Column || a == model::Action::Clip; }

const char* layer_hint() { return i18n::pick("第幾個 layer（1 = 最下面）", "Layer number (1 = bottom)"); }

const char* column_hint(model::Action a) {
    // For a Clip action the column cell holds the slot within the layer.
    if (a == model::Action::Clip) return i18n::pick("這一層的第幾格 clip", "Clip slot in this layer");
    return i18n::pick("第幾個 column", "Column number");
}

HoldLook hold_look(bool on) {
    if (on) return {theme::rgb(0x0b1f18), theme::ACCENT_GREEN, std::nullopt};
    return {theme::TEXT_SECONDARY, std::nullopt, theme::SEPARATOR};
}

const char* skip_tooltip(bool skipped) {
    return skipped ? i18n::pick("不觸發。按一下恢復", "Skipped. Click to re-enable")
                   : i18n::pick("設成不觸發", "Skip this cue");
}

const char* lock_tooltip(bool locked) {
    return locked ? i18n::pick("這一列已鎖定，按一下解鎖", "This row is locked. Click to unlock")
                  : i18n::pick("鎖定這一列", "Lock this row");
}

// ---- Editors ----

ColourFace colour_face(uint8_t color) {
    // Any nonzero colour shows the filled dot. A colour with no group entry, 0 or out of range, is
    // drawn in DIM.
    auto group = group_colour(color);
    return {color != 0 ? "●" : "○", group.value_or(theme::DIM)};
}

const std::array<ActionChoice, 4>& action_choices() {
    // Built on the first call and shared afterwards. Each entry holds the action, its Chinese and
    // English labels, and its Chinese and English descriptions.
    static const std::array<ActionChoice, 4> choices = {{
        {model::Action::Column, "播放 column", "Play column", "觸發整個 column（這一排所有 layer）",
         "Fire a whole column (every layer in it)"},
        {model::Action::Clip, "播放單一 clip", "Play clip", "只觸發某個 layer 的某一格（單層接續、長 clip）",
         "Fire one slot on one layer (layer hand-off, long clip)"},
        {model::Action::ClearLayer, "清除這一層", "Clear layer", "清除某一層", "Clear one layer"},
        {model::Action::Clear, "清除全部", "Clear all", "清除全部 layer", "Clear all layers"},
    }};
    return choices;
}

const char* action_label(model::Action a) {
    for (const ActionChoice& c : action_choices())
        if (c.action == a) return i18n::pick(c.zh, c.en);
    // Reached only for an action that is not in the table.
    return "";
}

EndsCell ends_cell(const model::Cue& cue, bool playing, const TableInputs& in) {
    // A countdown needs a playing row, a current time on the cue's lane and at least one end time
    // that parses. Failing that, the action decides: a Column shows a summary if it has ends and a
    // dash if not, a Clip shows an editable field, and every other action shows a dash.
    if (playing && in.lanes[lane_index(cue)].key &&
        std::any_of(cue.ends.begin(), cue.ends.end(), [](const model::LayerEnd& e) { return tc::Tc::parse(e.time); }))
        return EndsCell::Countdown;
    switch (cue.action) {
        case model::Action::Column: return cue.ends.empty() ? EndsCell::Dash : EndsCell::Summary;
        case model::Action::Clip: return EndsCell::Field;
        default: return EndsCell::Dash;
    }
}

double key_seconds(uint64_t key, uint32_t fps) {
    // A rate of 0 is treated as 1 so the division cannot fail. For example, key 372304 at 25 fps
    // gives 3723 + 4/25 = 3723.16 seconds.
    const uint32_t r = fps == 0 ? 1 : fps;
    return double(key / 100) + double(key % 100) / double(r);
}

// Counts down to the latest end time that parses, skipping the others, and uses the lane's rate
// for both times. For example, an end of 00:01:30:00 at 25 fps is 90 s and now 00:00:10:12 is
// 10.48 s. That leaves 79.52, which rounds up to 80 and prints as "-1:20".
std::optional<std::string> countdown_text(const std::vector<model::LayerEnd>& ends, const LaneNow& lane) {
    if (!lane.key) return std::nullopt;
    std::optional<uint64_t> latest;
    for (const model::LayerEnd& e : ends) {
        if (auto t = tc::Tc::parse(e.time)) latest = std::max(latest.value_or(0), time_key(*t));
    }
    if (!latest) return std::nullopt;
    // The time left is clamped at zero, so a passed end shows -0:00.
    const double left = std::max(key_seconds(*latest, lane.fps) - key_seconds(*lane.key, lane.fps), 0.0);
    const uint64_t whole = uint64_t(std::ceil(left));
    char buf[48];
    std::snprintf(buf, sizeof buf, "-%llu:%02llu", (unsigned long long)(whole / 60), (unsigned long long)(whole % 60));
    return std::string(buf);
}

// Layer 0 counts as layer 1.
uint32_t end_layer(const model::Cue& cue) { return cue.layer == 0 ? 1 : cue.layer; }

// Uses the first end entry for the cue's layer. No entry, or whitespace-only text, gives an empty
// view. A returned view refers into cue.ends.
std::string_view end_value(const model::Cue& cue) {
    const uint32_t layer = end_layer(cue);
    for (const model::LayerEnd& e : cue.ends) {
        if (e.layer != layer) continue;
        if (tc::trim_unicode(e.time).empty()) return {};
        return e.time;
    }
    return {};
}

ImU32 end_colour(std::string_view text) {
    std::string_view t = tc::trim_unicode(text);
    // Empty text is allowed (no end time); anything else that does not parse shows red.
    return t.empty() || tc::Tc::parse(t) ? theme::TEXT_SECONDARY : theme::ERROR_RED;
}

// Follows the same rule as time_commit. The returned text may be empty when the field was cleared.
std::optional<std::string> end_commit(std::string_view text, std::string_view current) {
    std::string_view trimmed = tc::trim_unicode(text);
    if (trimmed == current) return std::nullopt;
    return std::string(trimmed);
}

std::vector<std::string> layer_end_labels(const std::vector<model::LayerEnd>& ends) {
    std::vector<std::string> out;
    out.reserve(ends.size());
    for (const model::LayerEnd& e : ends) out.push_back(i18n::msg_layer_ends(i18n::Num(e.layer), e.time));
    return out;
}

// An empty list gives a single message. Otherwise the heading is followed by one line per end, in
// stored order, joined by newlines.
std::string ends_summary(const std::vector<model::LayerEnd>& ends) {
    if (ends.empty()) return i18n::pick("沒有設播完時間", "No end times set");
    std::string out = i18n::pick("到了就清除那一層：", "Each layer is cleared at its end:");
    for (const std::string& line : layer_end_labels(ends)) {
        out += '\n';
        out += line;
    }
    return out;
}

// The pair gives whether fade-in and fade-out are allowed, matching fade_tooltip's fields 0 and 1.
// A Column needs end times for both, a Clip always allows fade-in, and other actions have no
// fades.
std::optional<FadeRule> fade_rule(const model::Cue& cue) {
    const bool ends = !cue.ends.empty();
    switch (cue.action) {
        case model::Action::Column: return FadeRule{ends, ends};
        case model::Action::Clip: return FadeRule{true, ends};
        default: return std::nullopt;
    }
}

float clamp_fade(float seconds) {
    if (!(seconds >= FADE_MIN)) return FADE_MIN;  // NaN too
    return std::min(seconds, FADE_MAX);
}

// Field 0 is fade-in; any other value is treated as fade-out.
const char* fade_tooltip(int field, bool allowed) {
    if (field == 0)
        return allowed ? i18n::pick("淡入秒數：0 = 直接切。右鍵可歸零", "Fade-in seconds: 0 = cut. Right-click to reset")
                       : i18n::pick("播放 column 要先補上播完時間才能淡入", "A column needs end times before it can fade in");
    return allowed ? i18n::pick("淡出秒數：0 = 直接切。右鍵可歸零", "Fade-out seconds: 0 = cut. Right-click to reset")
                   : i18n::pick("要先有播完時間才能淡出", "Needs an end time to fade out");
}

// ---- Toolbar ----

Toolbar toolbar(bool locked, bool can_undo, bool can_redo, const worker::LaneStatus& ltc1) {
    // The show lock disables every editing button, but export stays available. "Now" also needs a
    // timecode on LTC 1, and its text is filled whenever one is present. now_tip is only shown
    // while the button is disabled.
    Toolbar t;
    t.undo = !locked && can_undo;
    t.redo = !locked && can_redo;
    t.blank = !locked;
    t.arena = !locked;
    t.import = !locked;
    t.export_ = true;
    t.now = !locked && ltc1.tc.has_value();
    if (ltc1.tc) t.now_text = app::timecode_text(*ltc1.tc, ltc1.drop_frame);
    t.now_tip = locked ? i18n::pick("演出鎖定中", "Show lock on")
                       : i18n::pick("開始監聽並收到時間碼後才能用", "Available once listening and timecode is coming in");
    return t;
}

}  // namespace ui
