// The cue table: one framed row per cue, laid out by hand at a fixed height so that a list clipper
// draws only the rows in view (and the row that holds the active widget, wherever it is).
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <optional>

#include "app.h"
#include "theme.h"
#include "ui/cue_cells.h"
#include "ui/widgets.h"

namespace ui {

namespace cells {

namespace {

constexpr float FIRE_SIDE = 26;
constexpr float FIRE_RADIUS = 12.5f;
constexpr float USE_NOW_SIZE = 13;
constexpr float HOLD_SIZE = 12;
constexpr float HOLD_ROUNDING = 99;
constexpr float ICON_SIDE = 24;
constexpr float DELETE_SIZE = 18;
constexpr float HEADER_SIZE = 12;
constexpr float GROUP_DOT = 4.6f;
constexpr float GROUP_STRIP = 4;
constexpr float PLAYING_STRIP = 7;

// Text fields of a row get their own faint fill; the row's other widgets have none.
struct FieldFill {
    FieldFill() { ImGui::PushStyleColor(ImGuiCol_FrameBg, FIELD_FILL); }
    ~FieldFill() { ImGui::PopStyleColor(); }
};

// A button with no fill in any state.
struct Frameless {
    Frameless() {
        ImGui::PushStyleColor(ImGuiCol_Button, TRANSPARENT);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, TRANSPARENT);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, TRANSPARENT);
    }
    ~Frameless() { ImGui::PopStyleColor(3); }
};

// A reused buffer for the number and note fields: a field edits this copy of the cue's text, and a
// change goes out as an edit.
std::string& scratch() {
    static std::string s;
    return s;
}

void number(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Number);
    ImGui::BeginDisabled(!row.st.editable);
    FieldFill fill;
    std::string& text = scratch();
    text.assign(row.cue.num);
    cell.centre(ImGui::GetFrameHeight());
    ImGui::SetNextItemWidth(cell.width());
    if (ui::input_text_with_hint("##num", "#", text)) push_event(f, row.cue, app::CueEdit::Number{text});
    if (ImGui::IsItemDeactivated()) f.end_merge = true;
    ImGui::EndDisabled();
}

void fire(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Fire);
    cell.centre(FIRE_SIDE);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Enabled in every state: also on a locked row and under the show lock (by double click).
    const bool clicked = ImGui::InvisibleButton("##fire", ImVec2(FIRE_SIDE, FIRE_SIDE));
    const bool hovered = ImGui::IsItemHovered();
    const bool double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    const FireLook look = fire_look(row.st.playing, hovered);
    const ImVec2 c(at.x + FIRE_SIDE / 2, at.y + FIRE_SIDE / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (look.circle) dl->AddCircleFilled(c, FIRE_RADIUS, ImGui::GetColorU32(*look.circle), 32);
    const auto tri = fire_triangle(c, look.size);
    dl->AddTriangleFilled(tri[0], tri[1], tri[2], ImGui::GetColorU32(look.triangle));
    if (hovered) tooltip(fire_tooltip(row.st.playing, f.in.locked));
    if (fires(f.in.locked, clicked, double_clicked)) f.events.push_back(app::RowEvent::Fire{row.cue.id});
}

void time(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Time);
    ImGui::BeginDisabled(!row.st.editable);
    theme::StyleScope mono(theme::TextStyle::Monospace);
    // The field edits its buffer, never the cue's time: what is typed stays while it has the focus,
    // whatever happens to the list meanwhile.
    auto& buffers = f.app.edit_buffers;
    auto it = buffers.find(row.cue.id);
    if (it == buffers.end()) it = buffers.emplace(row.cue.id, row.cue.time).first;
    const ImGuiID id = ImGui::GetID("##cue-time");
    if (ImGui::GetActiveID() != id) it->second.assign(row.cue.time);
    FieldFill fill;
    const ImU32 colour = time_colour(it->second, row.st.playing);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    cell.centre(ImGui::GetFrameHeight());
    ImGui::SetNextItemWidth(cell.width());
    const bool typed = ui::input_text("##cue-time", it->second);
    ImGui::PopStyleColor();
    // The colour was chosen before this frame's typing: show the new one at once.
    if (typed && time_colour(it->second, row.st.playing) != colour) f.app.ctx->request_repaint();
    if (ImGui::IsItemDeactivated()) {
        if (auto t = time_commit(it->second, row.cue.time)) push_event(f, row.cue, app::CueEdit::Time{std::move(*t)});
    }
    ImGui::EndDisabled();
}

void use_now(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::UseNow);
    ImGui::BeginDisabled(!row.st.editable);
    theme::FontScope font(theme::Family::Proportional, USE_NOW_SIZE);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_SECONDARY);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    cell.centre(CELL_HEIGHT);
    const bool clicked = ImGui::Button("⏱##now", ImVec2(cell.width(), CELL_HEIGHT));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    tooltip(i18n::pick("用目前時間碼", "Use current timecode"));
    if (clicked) f.events.push_back(app::RowEvent::Capture{row.cue.id});
    ImGui::EndDisabled();
}

void lane(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Lane);
    ImGui::BeginDisabled(!row.st.editable);
    const LaneToggle t = lane_toggle(row.cue.ltc, f.in.ltc2_on);
    ImGui::PushStyleColor(ImGuiCol_Text, t.colour);
    cell.centre(CELL_HEIGHT);
    const bool clicked = ImGui::Button(t.text, ImVec2(cell.width(), CELL_HEIGHT));
    ImGui::PopStyleColor();
    tooltip(t.tooltip);
    if (clicked) push_event(f, row.cue, app::CueEdit::Lane{t.next});
    ImGui::EndDisabled();
}

// The layer or the column/slot number: a drag value while the action uses it, a dash otherwise.
void number_field(const Frame& f, const Row& row, Col col) {
    Cell cell(f, row, col);
    const model::Cue& cue = row.cue;
    const bool is_layer = col == Col::Layer;
    if (!(is_layer ? layer_used(cue.action) : column_used(cue.action))) {
        dash(cell);
        return;
    }
    uint32_t value = is_layer ? cue.layer : cue.column;
    ImGui::BeginDisabled(!row.st.editable);
    cell.centre(ImGui::GetFrameHeight());
    ImGui::SetNextItemWidth(cell.width());
    const bool edited = ui::drag_number_of(is_layer ? "##layer" : "##col", value, NUMBER_MIN, NUMBER_MAX,
                                           NUMBER_DRAG_SPEED, "%lld");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        tooltip(i18n::msg_drag_value_hint(is_layer ? layer_hint() : column_hint(cue.action)));
    if (edited) {
        if (is_layer) push_event(f, cue, app::CueEdit::Layer{value});
        else push_event(f, cue, app::CueEdit::Column{value});
    }
    // A drag that stops, or typing that ends, closes the undo step.
    if (ImGui::IsItemDeactivated()) f.end_merge = true;
    ImGui::EndDisabled();
}

void hold(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Hold);
    if (row.cue.action != model::Action::Clip) return;
    ImGui::BeginDisabled(!row.st.editable);
    const HoldLook look = hold_look(row.cue.hold);
    const char* text = i18n::pick("常駐", "Hold");
    theme::note_text(text);
    theme::FontScope font(theme::Family::Proportional, HOLD_SIZE);
    ImGui::PushStyleColor(ImGuiCol_Button, look.fill.value_or(TRANSPARENT));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, look.fill.value_or(theme::HOVERED));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, look.fill.value_or(theme::PRESSED));
    ImGui::PushStyleColor(ImGuiCol_Text, look.text);
    ImGui::PushStyleColor(ImGuiCol_Border, look.border.value_or(TRANSPARENT));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, HOLD_ROUNDING);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, look.border ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    const float h = ImGui::GetTextLineHeight() + 10;
    cell.centre(h);
    ImGui::PushID("hold");
    const bool clicked = ImGui::Button(text, ImVec2(cell.width(), h));
    ImGui::PopID();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(5);
    tooltip(i18n::pick("之後的 column 蓋不掉這一層（Arena 那層要開 Ignore Column Trigger）",
                       "Later columns can't replace this layer (turn on Ignore Column Trigger for it in Arena)"));
    if (clicked) push_event(f, row.cue, app::CueEdit::Hold{!row.cue.hold});
    ImGui::EndDisabled();
}

void note(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Note, f.layout.note_width);
    ImGui::BeginDisabled(!row.st.editable);
    FieldFill fill;
    std::string& text = scratch();
    text.assign(row.cue.label);
    cell.centre(ImGui::GetFrameHeight());
    ImGui::SetNextItemWidth(cell.width());
    if (ui::input_text_with_hint("##label", i18n::pick("歌名/段落", "Song / section"), text))
        push_event(f, row.cue, app::CueEdit::Label{text});
    if (ImGui::IsItemDeactivated()) f.end_merge = true;
    ImGui::EndDisabled();
}

void skip(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Skip);
    cell.centre(ICON_SIDE);
    auto r = ui::icon_button("##skip", Icon::Skip, row.cue.skip, theme::ACCENT_ORANGE, row.st.editable, ICON_SIDE);
    if (r.hovered) tooltip(skip_tooltip(row.cue.skip));
    if (r.clicked) push_event(f, row.cue, app::CueEdit::Skip{!row.cue.skip});
}

void lock(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Lock);
    cell.centre(ICON_SIDE);
    const bool locked = row.cue.locked;
    // Also on a locked row: this is how it is unlocked. Only the show lock holds it.
    auto r = ui::icon_button("##lock", locked ? Icon::LockClosed : Icon::LockOpen, locked, theme::ACCENT_ORANGE,
                             !f.in.locked, ICON_SIDE);
    if (r.hovered) tooltip(lock_tooltip(locked));
    if (r.clicked) push_event(f, row.cue, app::CueEdit::Lock{!locked});
}

void remove(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Delete);
    ImGui::BeginDisabled(!row.st.editable);
    Frameless frameless;
    theme::FontScope font(theme::Family::Proportional, DELETE_SIZE);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_SECONDARY);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    cell.centre(CELL_HEIGHT);
    const bool clicked = ImGui::Button("×##delete", ImVec2(cell.width(), CELL_HEIGHT));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    tooltip(i18n::pick("刪除", "Delete"));
    if (clicked) f.events.push_back(app::RowEvent::Delete{row.cue.id});
    ImGui::EndDisabled();
}

// The group strip and dot, and the playing strip, over the row's left edge.
void left_edge(const Row& row, ImVec2 min, ImVec2 max) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    auto strip = [&](float width, ImU32 colour) {
        // The strip follows the row's rounded corners: the row's shape, cut to the strip's width.
        ImGui::PushClipRect(min, ImVec2(min.x + width, max.y), true);
        dl->AddRectFilled(min, ImVec2(min.x + 2 * ROW_ROUNDING, max.y), ImGui::GetColorU32(colour), ROW_ROUNDING,
                          ImDrawFlags_RoundCornersLeft);
        ImGui::PopClipRect();
    };
    if (row.st.group && !row.st.playing) strip(GROUP_STRIP, *row.st.group);
    if (row.st.group)
        dl->AddCircleFilled(row.colour_button.GetCenter(), GROUP_DOT, ImGui::GetColorU32(*row.st.group), 16);
    if (row.st.playing) strip(PLAYING_STRIP, theme::ACCENT_ORANGE);
}

}  // namespace

// ---- Shared helpers ----

Cell::Cell(const Frame& f, const Row& row, Col col, float width)
    : min_(row.origin.x + f.layout.x[size_t(col)], row.origin.y),
      width_(width > 0 ? width : COLUMN_WIDTH[size_t(col)]) {
    ImGui::PushClipRect(ImVec2(min_.x - CELL_CLIP_GROW, min_.y - CELL_CLIP_GROW),
                        ImVec2(min_.x + width_ + CELL_CLIP_GROW, min_.y + CELL_HEIGHT + CELL_CLIP_GROW), true);
    ImGui::SetCursorScreenPos(min_);
}

Cell::~Cell() { ImGui::PopClipRect(); }

void Cell::centre(float height) const {
    ImGui::SetCursorScreenPos(ImVec2(min_.x, min_.y + std::max(0.0f, (CELL_HEIGHT - height) / 2)));
}

void dash(const Cell& cell) { label(cell, DASH, theme::DIM, 0); }

void label(const Cell& cell, std::string_view text, ImU32 colour, float size, theme::Family family) {
    theme::note_text(text);
    std::optional<theme::FontScope> font;
    if (size > 0) font.emplace(family, size);
    cell.centre(ImGui::GetTextLineHeight());
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void tooltip(std::string_view text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    theme::note_text(text);
    // Tooltips are drawn at full strength, whatever the row's opacity.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    ImGui::PopStyleVar();
}

void push_event(const Frame& f, const model::Cue& cue, app::CueEdit edit) {
    f.events.push_back(app::RowEvent::Edit{cue.id, std::move(edit)});
}

// ---- Rows ----

// One row: its frame, its cells in column order and its left edge. `top_left` and `width` are the
// row's outer box.
void row(Frame& f, const model::Cue& cue, ImVec2 top_left, float width) {
    const RowState st = row_state(cue, f.in, f.playing);
    const ImVec2 max(top_left.x + width, top_left.y + ROW_HEIGHT);
    ImGui::PushID(cue.id.data(), cue.id.data() + cue.id.size());
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * st.opacity);
    std::optional<theme::BoldScope> bold;
    if (st.playing) bold.emplace();
    // Widgets of a row have no fill of their own until hovered; text fields a faint one.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, TRANSPARENT);
    ImGui::PushStyleColor(ImGuiCol_Button, TRANSPARENT);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (st.fill) dl->AddRectFilled(top_left, max, ImGui::GetColorU32(*st.fill), ROW_ROUNDING);
    if ((st.border >> IM_COL32_A_SHIFT & 0xff) != 0)
        dl->AddRect(top_left, max, ImGui::GetColorU32(st.border), ROW_ROUNDING, 0, ROW_BORDER);

    Row r{cue, st, ImVec2(top_left.x + ROW_MARGIN_LEFT, top_left.y + ROW_MARGIN_Y), {}};
    ImGui::PushClipRect(top_left, max, true);
    colour(f, r);
    number(f, r);
    fire(f, r);
    time(f, r);
    use_now(f, r);
    if (f.layout.lane_shown) lane(f, r);
    action(f, r);
    deck(f, r);
    number_field(f, r, Col::Layer);
    number_field(f, r, Col::Column);
    ends(f, r);
    fades(f, r);
    hold(f, r);
    note(f, r);
    skip(f, r);
    lock(f, r);
    remove(f, r);
    ImGui::PopClipRect();
    left_edge(r, top_left, max);

    ImGui::PopStyleColor(2);
    bold.reset();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace cells

// ---- The table ----

TableResult cue_table(app::App& app, const TableInputs& in, std::span<const std::string> playing,
                      std::vector<app::RowEvent>& events, bool& end_merge) {
    ImGuiContext& g = *GImGui;
    const std::vector<model::Cue>& cues = app.settings.cues;
    const float width = ImGui::GetContentRegionAvail().x;
    cells::Frame f{app, in, playing, events, end_merge,
                   row_layout(width - ROW_MARGIN_LEFT - ROW_MARGIN_RIGHT, in.lane_column)};
    TableResult result;
    // What lies outside a row's cells: the window's margins, the panel's, the row's, the scroll bar.
    const float outside = ImGui::GetMainViewport()->WorkSize.x - (width - ROW_MARGIN_LEFT - ROW_MARGIN_RIGHT);
    result.natural = natural_width(f.layout, outside);

    // The row that held the active widget last frame is drawn wherever it has moved, so that a
    // field being typed in or a value being dragged stays alive while the list changes under it.
    int forced = -1;
    if (!app.cue_focus.empty()) {
        auto it = std::find_if(cues.begin(), cues.end(), [&](const model::Cue& c) { return c.id == app.cue_focus; });
        if (it != cues.end()) forced = int(it - cues.begin());
    }
    app.cue_focus.clear();

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGuiListClipper clipper;
    clipper.Begin(int(cues.size()), ROW_STRIDE);
    if (forced >= 0) clipper.ForceDisplayRangeByIndices(forced, forced + 1);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const model::Cue& cue = cues[size_t(i)];
            const ImVec2 top_left(origin.x, origin.y + float(i) * ROW_STRIDE);
            const ImGuiID alive_before = g.ActiveIdIsAlive;
            cells::row(f, cue, top_left, width);
            if (g.ActiveId != 0 && g.ActiveIdIsAlive == g.ActiveId && alive_before != g.ActiveId)
                app.cue_focus.assign(cue.id);
            ImGui::SetCursorScreenPos(top_left);
            ImGui::Dummy(ImVec2(width, ROW_HEIGHT));
        }
    }
    return result;
}

void cue_columns(const RowLayout& layout) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float x0 = origin.x + ROW_MARGIN_LEFT;
    theme::FontScope font(theme::Family::Proportional, cells::HEADER_SIZE);
    const float text_y = origin.y + (CELL_HEIGHT - ImGui::GetTextLineHeight()) / 2;
    for (size_t i = 0; i <= size_t(Col::Note); ++i) {
        const Col col = Col(i);
        if (col == Col::Lane && !layout.lane_shown) continue;
        auto header = column_header(col);
        if (!header) continue;
        const char* text = header->zh ? i18n::pick(header->zh, header->en) : header->en;
        theme::note_text(text);
        const float x = x0 + layout.x[i];
        const float w = col == Col::Note ? layout.note_width : COLUMN_WIDTH[i];
        ImGui::PushClipRect(ImVec2(x - CELL_CLIP_GROW, origin.y), ImVec2(x + w + CELL_CLIP_GROW, origin.y + CELL_HEIGHT),
                            true);
        ImGui::SetCursorScreenPos(ImVec2(x, text_y));
        ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_SECONDARY);
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
        ImGui::PopClipRect();
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, CELL_HEIGHT));
}

}  // namespace ui
