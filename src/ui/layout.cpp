/*
 * Helpers that place ImGui items in the main view. A Row hands out top-left corners along a line
 * centred on its middle. Columns stacks groups side by side from one top edge. A Card narrows the
 * window's content and work edges while its content is drawn, then paints its fill behind that
 * content. A Card's constructor and destructor must pair within one window in one frame, because
 * the destructor restores the saved edges and merges the channels the constructor split. Each text
 * helper passes its texts to theme::note_text before drawing.
 */
#include "ui/layout.h"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/text_fit.h"

namespace ui {

ImVec2 measure(std::string_view text, theme::Family family, float size) {
    theme::FontScope font(family, size);
    return ImGui::CalcTextSize(text.data(), text.data() + text.size());
}

// Worked example: rightwards with x=100, middle=50 and spacing 8, a 40×20 item gets (100,40) and x
// becomes 148; leftwards from x=100 the item gets (60,40) and x becomes 52.
ImVec2 Row::place(ImVec2 size) {
    const float left = leftwards ? x - size.x : x;
    const ImVec2 top_left(left, middle - size.y / 2);
    x = leftwards ? left - spacing : left + size.x + spacing;
    return top_left;
}

// This advances the row, so calling it twice for one item skips a slot.
void at(Row& row, ImVec2 size) { ImGui::SetCursorScreenPos(row.place(size)); }

void Columns::begin() {
    ImGui::SetCursorScreenPos(at);
    ImGui::BeginGroup();
}

void Columns::end() {
    ImGui::EndGroup();
    // After EndGroup, the item rect is the whole group's, so the next column starts `spacing` past
    // the column's widest item, and `bottom` lets the caller continue below the tallest column.
    const ImVec2 max = ImGui::GetItemRectMax();
    at.x = max.x + spacing;
    bottom = std::max(bottom, max.y);
}

// ---- Card ----

Card::Card(ImVec2 margin, ImU32 fill, float rounding) : margin_(margin), fill_(fill), rounding_(rounding) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    start_ = ImGui::GetCursorScreenPos();
    // The width is at least twice the margin, so `right_` never lies left of where the content
    // starts. Example: 10 available with a margin of 16 gives a width of 32.
    width_ = std::max(ImGui::GetContentRegionAvail().x, 2 * margin.x);
    right_ = start_.x + width_ - margin.x;
    // Widgets inside ask for the available width: it ends at the card's inner edge.
    old_content_max_ = w->ContentRegionRect.Max.x;
    old_work_max_ = w->WorkRect.Max.x;
    w->ContentRegionRect.Max.x = right_;
    w->WorkRect.Max.x = right_;
    // Content draws on channel 1 and the fill is added later on channel 0, so after the merge the
    // fill lies behind the content even though it is drawn last.
    splitter_.Split(w->DrawList, 2);
    splitter_.SetCurrentChannel(w->DrawList, 1);
    ImGui::SetCursorScreenPos(ImVec2(start_.x + margin.x, start_.y + margin.y));
    ImGui::BeginGroup();
}

Card::~Card() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGui::EndGroup();
    // The card's height is known only now, from the group's bottom plus the lower margin.
    const float bottom = ImGui::GetItemRectMax().y + margin_.y;
    // The window's edges are restored before anything else is laid out, or later widgets would
    // still stop at the card's inner edge.
    w->ContentRegionRect.Max.x = old_content_max_;
    w->WorkRect.Max.x = old_work_max_;
    splitter_.SetCurrentChannel(w->DrawList, 0);
    w->DrawList->AddRectFilled(start_, ImVec2(start_.x + width_, bottom), fill_, rounding_);
    splitter_.Merge(w->DrawList);
    // Resetting the cursor to the card's top and adding a Dummy of the full size turns the whole
    // card into one item, so layout goes on below it.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(width_, bottom - start_.y));
}

// ---- Texts ----

void hover_text(std::string_view text, float wrap_width) {
    if (!ImGui::IsItemHovered()) return;
    theme::note_text(text);
    ImGui::BeginTooltip();
    // The default wrap is 35 font sizes, e.g. 490 at a 14-point font.
    ImGui::PushTextWrapPos(wrap_width > 0 ? wrap_width : ImGui::GetFontSize() * 35.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool ellipsis_label(std::string_view text, float max_x, ImU32 colour) {
    theme::note_text(text);
    // The room is measured from the cursor's current screen x, so the label must be drawn right
    // after this call, at that position.
    const float room = max_x - ImGui::GetCursorScreenPos().x;
    auto width = [](std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; };
    const std::string shown = fit_with_ellipsis(text, room, width);
    const bool cut = shown.size() != text.size() || shown != text;
    // The ellipsis glyph is noted only when it is actually shown.
    if (cut) theme::note_text(ELLIPSIS);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    if (colour) ImGui::PopStyleColor();
    return cut;
}

std::optional<size_t> combo(const char* id, float width, std::string_view preview,
                            const std::vector<std::string>& labels, std::optional<size_t> selected) {
    const std::string shown(preview);
    theme::note_text(shown);
    std::optional<size_t> chosen;
    theme::StyleScope style(theme::TextStyle::Button);
    // The vertical padding makes the frame INTERACT_HEIGHT tall: e.g. a 28 height with a 14-point
    // font gives 7 above and 7 below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x,
                                                           (theme::INTERACT_HEIGHT - ImGui::GetFontSize()) / 2));
    // The box grows to show its whole text beside the arrow.
    const float needed = ImGui::CalcTextSize(shown.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight();
    ImGui::SetNextItemWidth(std::max(width, needed));
    if (ImGui::BeginCombo(id, shown.c_str())) {
        for (size_t i = 0; i < labels.size(); ++i) {
            theme::note_text(labels[i]);
            // Every entry uses the same "##entry" id, so the index gives each one its own.
            ImGui::PushID(int(i));
            // The label is drawn as plain text: a device name may hold "##", which an ImGui label
            // would cut off.
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            const ImVec2 size(ImGui::CalcTextSize(labels[i].data(), labels[i].data() + labels[i].size()).x,
                              ImGui::GetTextLineHeight());
            if (ImGui::Selectable("##entry", selected == i, ImGuiSelectableFlags_SpanAvailWidth, size)) chosen = i;
            // The current entry takes keyboard focus when the list opens.
            if (selected == i) ImGui::SetItemDefaultFocus();
            // The text is drawn at the position saved before the Selectable, so it sits over the
            // entry's own area.
            ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), labels[i].data(),
                                                labels[i].data() + labels[i].size());
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // The padding is popped only after the list, so the popup's entries also use it.
    ImGui::PopStyleVar();
    return chosen;
}

}  // namespace ui
