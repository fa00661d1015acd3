#pragma once
// Layout helpers of the main view: rows whose items are centred on one line, a filled card around
// a group of widgets, hover texts and combo boxes whose texts the glyph atlas learns.
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme.h"

namespace ui {

// The size of `text` at `size` points of `family`, laid out on one line.
ImVec2 measure(std::string_view text, theme::Family family, float size);

// Items placed left to right (or right to left) on a row, each centred on the row's middle line.
// Positions are screen coordinates; `place` gives the top left corner for an item of `size` and
// moves on by its width and the spacing.
struct Row {
    float x = 0;
    float middle = 0;
    float spacing = 8;
    bool leftwards = false;

    ImVec2 place(ImVec2 size);
    void space(float points) { x += leftwards ? -points : points; }
};

// Places the cursor for an item of `size` on the row.
void at(Row& row, ImVec2 size);

// Top-down columns side by side, all starting at one top edge (ImGui's own same-line layout
// would move later columns down to the first one's text baseline).
struct Columns {
    ImVec2 at;           // where the next column starts
    float spacing = 8;
    float bottom = 0;    // the lowest edge so far

    void begin();
    void end();
};

// Draws a filled card around what is drawn between its construction and its end: the card takes
// the whole available width; the content sits inside the margins and its available width ends at
// the card's inner right edge.
class Card {
public:
    Card(ImVec2 margin, ImU32 fill, float rounding);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // The content's right edge (screen x).
    float right() const { return right_; }

private:
    ImVec2 start_;
    ImVec2 margin_;
    ImU32 fill_;
    float rounding_;
    float width_;
    float right_;
    float old_content_max_, old_work_max_;
    ImDrawListSplitter splitter_;
};

// The hover text of the last item, when it is hovered.
void hover_text(std::string_view text, float wrap_width = 0);

// A label cut with "…" where it would pass `max_x`; true when it was cut. The text keeps its
// place even when cut (the item is as wide as what is shown).
bool ellipsis_label(std::string_view text, float max_x, ImU32 colour = 0);

// A combo box at least `width` wide (wider when `preview` needs it) showing `preview`, with one entry per label; the index of the entry
// chosen this frame, if any. Every text is noted for the atlas.
std::optional<size_t> combo(const char* id, float width, std::string_view preview,
                            const std::vector<std::string>& labels, std::optional<size_t> selected);

}  // namespace ui
