#pragma once
// Shared by the cue list panel's drawing files: one frame of the table, one row and the cell
// scaffold. Drawing only; the decisions are in cue_list.h.
#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "ui/cue_list.h"

namespace ui::cells {

// What every cell of one frame shares.
struct Frame {
    app::App& app;
    const TableInputs& in;
    std::span<const std::string> playing;
    std::vector<app::RowEvent>& events;
    bool& end_merge;  // some cell asked to end the undo merge window
    RowLayout layout;
};

// One row as its cells see it.
struct Row {
    const model::Cue& cue;
    const RowState& st;
    ImVec2 origin;        // top left of the cells (inside the row's margins)
    ImRect colour_button;  // where the colour button was drawn, for the group dot
};

// Reserves the cell's box (its width × 30) at its column and clips what it draws to the box
// grown by 2; the cursor stands at the box's top left.
class Cell {
public:
    Cell(const Frame& f, const Row& row, Col col, float width = 0);
    ~Cell();
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    ImVec2 min() const { return min_; }
    ImVec2 max() const { return ImVec2(min_.x + width_, min_.y + CELL_HEIGHT); }
    float width() const { return width_; }
    // Puts the cursor where an item `height` high sits centred in the box.
    void centre(float height) const;

private:
    ImVec2 min_;
    float width_;
};

// The placeholder dash, centred in the cell.
void dash(const Cell& cell);
// A text in the cell, centred vertically.
void label(const Cell& cell, std::string_view text, ImU32 colour, float size,
           theme::Family family = theme::Family::Proportional);
// A tooltip for the last item, shown also while it is disabled; the text is noted for the atlas.
void tooltip(std::string_view text);
void push_event(const Frame& f, const model::Cue& cue, app::CueEdit edit);

// The editors of cue_editors.cpp.
void colour(const Frame& f, Row& row);
void action(const Frame& f, const Row& row);
void deck(const Frame& f, const Row& row);
void ends(const Frame& f, const Row& row);
void fades(const Frame& f, const Row& row);

}  // namespace ui::cells

namespace ui {

struct TableResult {
    float natural = 0;  // the width the window needs for the table
};
// The rows of the cue list in the current (scroll) window, drawn from its cursor.
TableResult cue_table(app::App& app, const TableInputs& in, std::span<const std::string> playing,
                      std::vector<app::RowEvent>& events, bool& end_merge);
// The column header line; `layout` as the rows use it.
void cue_columns(const RowLayout& layout);

}  // namespace ui
