// The cue list panel: its frame, the header line with the toolbar, the column headers and the
// scrolling cue table; after the table, the frame's row events are applied in order.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app.h"
#include "theme.h"
#include "ui/cue_cells.h"
#include "ui/cue_list.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr float PANEL_ROUNDING = 12;
const ImVec2 PANEL_MARGIN{14, 12};
constexpr float LOCK_BORDER = 1.5f;
// Used together with twice PANEL_MARGIN.y in the height formula below.
constexpr float BODY_SHORTFALL = 26;  // the body is at least the available height less this
constexpr float TITLE_SIZE = 16;
constexpr float LOCK_NOTE_SIZE = 12.5f;
constexpr float EMPTY_HINT_SIZE = 13;
constexpr float TOOL_ICON = 30;
constexpr float TOOL_GAP = 6;  // between redo and the text buttons
// A faint premultiplied grey for the padlock watermark drawn over a locked table.
constexpr ImU32 WATERMARK = theme::premultiplied(26, 26, 26, 26);

const char* lock_note() { return i18n::pick("演出鎖定中：只能看。▶ 要按兩下才觸發", "Show lock on: view only. Double-click ▶ to fire"); }

// A text field (or a number being typed) has the keyboard focus.
bool text_focus() {
    // Reads ImGui internals. The active item is a text input exactly when its id matches the id of
    // the one live text-edit state.
    const ImGuiContext& g = *GImGui;
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

// Measured under the same button text style as the buttons themselves. The "##" suffix is excluded
// from the width, and frame padding is added on both sides. This width right-aligns the toolbar.
float button_width(const char* label) {
    theme::StyleScope style(theme::TextStyle::Button);
    return ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// A text button, disabled unless `enabled`; `tip` shows while it is disabled.
bool tool_button(const char* label, bool enabled, const char* tip = nullptr) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ui::button(label);
    ImGui::EndDisabled();
    // A disabled item reports no hover without AllowWhenDisabled, so this flag is what lets the
    // tip appear.
    if (tip && !enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui::cells::tooltip(tip);
    return clicked;
}

}  // namespace

void App::ui_cue_panel(const worker::Shared& status) {
    const bool locked = settings.locked;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::WINDOW);
    ImGui::PushStyleColor(ImGuiCol_Border, theme::ACCENT_ORANGE);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, PANEL_ROUNDING);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, LOCK_BORDER);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, PANEL_MARGIN);
    // For example, an available height of 500 gives 500 - 26 + 24 = 498. The floor keeps at least
    // one pixel inside the margins.
    const float height = std::max(avail.y - BODY_SHORTFALL + 2 * PANEL_MARGIN.y, 2 * PANEL_MARGIN.y + 1);
    // The border flag is the show lock, so the orange border pushed above appears only while
    // locked.
    const bool shown = ImGui::BeginChild("##cue-panel", ImVec2(avail.x, height), locked,
                                         ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoScrollWithMouse);
    // Popped right after BeginChild so the panel styles reach only this frame, not the nested
    // table child.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (shown) {
        std::vector<RowEvent> events;
        bool end_merge = false;
        // Only a target that existed when the frame began is cleared below; one set later waits
        // for the next frame.
        const bool scroll_target = scroll_to.has_value();

        // The header, the deck-name strip and the column headers.
        const ui::TableInputs in = ui::table_inputs(status, settings, text_focus());
        if (settings.showCueTools) {
            ui_cue_header(status);
            ui_deck_names_strip();
            ui::space(2);
            // Laid out with width 0, so Note gets its minimum; the headers only need the column
            // starts.
            ui::cue_columns(ui::row_layout(0, in.lane_column));
            ImGui::Separator();
        } else if (locked) {
            ui::text(lock_note(), theme::ACCENT_ORANGE, LOCK_NOTE_SIZE);
        }

        if (settings.cues.empty()) {
            ui::space(4);
            ui::text(i18n::pick("還沒有 cue。按「+ 目前時間碼」或「從 Arena 存檔產生…」。",
                                "No cues yet. Use “+ Current timecode” or “From Arena save…”."),
                     theme::TEXT_SECONDARY, EMPTY_HINT_SIZE);
        } else {
            // The scroll target is centred in the view, unless a field is being typed in.
            const float view = ImGui::GetContentRegionAvail().y;
            // While a field is focused there is no jump, and because the target is still cleared
            // below, it is dropped rather than deferred.
            if (scroll_to && !in.focus) {
                const auto& cues = settings.cues;
                auto it = std::find_if(cues.begin(), cues.end(), [&](const model::Cue& c) { return c.id == *scroll_to; });
                if (it != cues.end()) {
                    // This is the centre of the target row. For example, with a stride of 40, a
                    // height of 36 and a 400-high view, row 5 has its centre at 218 and scrolls to
                    // 18.
                    const float centre = float(it - cues.begin()) * ui::ROW_STRIDE + ui::ROW_HEIGHT / 2;
                    // -1 keeps the horizontal scroll. The call applies to the next child begun,
                    // the table.
                    ImGui::SetNextWindowScroll(ImVec2(-1, std::max(centre - view / 2, 0.0f)));
                }
            }
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::TRANSPARENT);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::BeginChild("##cue-table", ImVec2(0, 0), false);
            ImGui::PopStyleVar();
            ImGui::PopStyleColor();
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ui::CELL_SPACING, ui::ROW_GAP));
            // The table only collects row events and the end-merge flag; nothing changes the cue
            // list until they are applied after the table.
            const ui::TableResult table = ui::cue_table(*this, in, status.playing, events, end_merge);
            ImGui::PopStyleVar();

            if (locked) {
                // A faint closed padlock over the visible part of the table.
                const ImGuiWindow* w = ImGui::GetCurrentWindow();
                // InnerRect is the visible area, so the padlock stays centred while the list
                // scrolls.
                const ImRect r = w->InnerRect;
                // The size is 1.1 times the shorter side, kept between 60 and 420. For example, a
                // 300x200 area gives 220.
                const float size = std::clamp(std::min(r.GetWidth(), r.GetHeight()) * 1.1f, 60.0f, 420.0f);
                const ImVec2 c(r.GetCenter().x, r.GetCenter().y + 0.03f * size);
                ImGui::PushClipRect(r.Min, r.Max, true);
                ui::padlock(ImGui::GetWindowDrawList(), WATERMARK, true, c, size / 36);
                ImGui::PopClipRect();
            }
            ImGui::EndChild();

            // Rounded up so sub-pixel changes do not count. A new value marks the minimum size as
            // unsent again.
            const float natural = std::ceil(table.natural);
            if (natural != natural_width) {
                natural_width = natural;
                min_size_sent = false;
            }
        }
        // A target is used up by the first frame that draws the table, found or not.
        if (scroll_target) scroll_to.reset();

        // Applied only after every row is drawn, in the order collected.
        apply_row_events(events, status);
        // Clearing last_key ends the current undo step, so the next edit starts a new one.
        if (end_merge) history.last_key.reset();
    }
    ImGui::EndChild();
}

// Draws the title and the lock note on the left and the toolbar on the right, then reserves one
// line of full width.
void App::ui_cue_header(const worker::Shared& status) {
    const bool locked = settings.locked;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float line = theme::INTERACT_HEIGHT;

    // From the left: the title, and the show-lock note.
    {
        theme::FontScope font(theme::Family::Proportional, TITLE_SIZE);
        // Centres the title vertically within one interaction-height line.
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (line - ImGui::GetTextLineHeight()) / 2));
        ui::text(i18n::pick("Cue 表", "Cues"), theme::STRONG);
    }
    if (locked) {
        theme::FontScope font(theme::Family::Proportional, LOCK_NOTE_SIZE);
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(
            ImVec2(ImGui::GetCursorScreenPos().x, start.y + (line - ImGui::GetTextLineHeight()) / 2));
        ui::text(lock_note(), theme::ACCENT_ORANGE);
    }

    // The toolbar, its last control at the right edge.
    const ui::Toolbar t = ui::toolbar(locked, !history.undo_stack.empty(), !history.redo_stack.empty(), status.lanes[0]);
    const char* now_label = i18n::pick("+ 目前時間碼", "+ Current timecode");
    const char* blank_label = i18n::pick("+ 空白", "+ Blank");
    const char* arena_label = i18n::pick("從 Arena 存檔產生…", "From Arena save…");
    const char* import_label = i18n::pick("匯入", "Import");
    const char* export_label = i18n::pick("匯出", "Export");
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // The total adds the two icons, the gap between them, the extra gap after redo, and a gap plus
    // its width for each of the five text buttons, matching the SameLine calls below.
    float total = 2 * TOOL_ICON + gap + TOOL_GAP;
    for (const char* label : {now_label, blank_label, arena_label, import_label, export_label}) total += gap + button_width(label);
    // Starts the toolbar so that its last button ends at the right edge.
    ImGui::SetCursorScreenPos(ImVec2(start.x + width - total, start.y));

    auto undo_button = ui::icon_button("##undo", ui::Icon::Undo, false, theme::ACCENT_GREEN, t.undo, TOOL_ICON);
    if (undo_button.hovered) ui::cells::tooltip(i18n::msg_undo_label(menu::undo_shortcut()));
    if (undo_button.clicked) undo();
    ImGui::SameLine();
    auto redo_button = ui::icon_button("##redo", ui::Icon::Redo, false, theme::ACCENT_GREEN, t.redo, TOOL_ICON);
    if (redo_button.hovered) ui::cells::tooltip(i18n::msg_redo_label(menu::redo_shortcut()));
    if (redo_button.clicked) redo();
    ImGui::SameLine(0, gap + TOOL_GAP);
    if (tool_button(now_label, t.now, t.now_tip)) add_cue(t.now_text);
    ImGui::SameLine();
    // A blank cue starts at zero time.
    if (tool_button(blank_label, t.blank)) add_cue("00:00:00:00");
    ImGui::SameLine();
    if (tool_button(arena_label, t.arena)) open_arena_save();
    // Without AllowWhenDisabled this tip shows only while the button is enabled.
    if (ImGui::IsItemHovered())
        ui::cells::tooltip(i18n::pick("依 Arena 存檔裡的 SMPTE clip 自動排 cue", "Build cues from the SMPTE clips in an Arena save"));
    ImGui::SameLine();
    if (tool_button(import_label, t.import)) import_cues_from_file();
    ImGui::SameLine();
    if (tool_button(export_label, t.export_)) export_cues_to_file();

    // The controls were placed by hand, so the cursor goes back to the start and a Dummy claims
    // the header line.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, line));
}

}  // namespace app
