// The title row: name and saved state on the left, the top bar from the right edge leftwards, the
// now-playing line in between.
#include "ui/title_row.h"

#include <algorithm>

#include "app.h"
#include "i18n.h"
#include "project.h"
#include "ui/layout.h"
#include "ui/update_window.h"

namespace ui {

// With no project, the name is the localized "Untitled".
std::string show_name(const std::optional<std::string>& project) {
    if (!project) return i18n::pick("未命名", "Untitled");
    return project::display_name(project);
}

// hash() is only evaluated when a saved hash exists, because `&&` short-circuits. With a project
// the row shows Saved or Unsaved. Without one, Unsaved appears only once there are cues that
// differ from the saved hash.
SavedState saved_state(bool has_project, bool cues_empty, std::optional<uint64_t> saved_hash,
                       const std::function<uint64_t()>& hash) {
    const bool unchanged = saved_hash && *saved_hash == hash();
    const SavedState unsaved{i18n::pick("● 未儲存", "● Unsaved"), UNSAVED_YELLOW};
    if (has_project) return unchanged ? SavedState{i18n::pick("已儲存", "Saved"), SAVED_GREEN} : unsaved;
    // An empty SavedState has empty text, and ui_title_row then draws nothing for it.
    if (cues_empty || unchanged) return {};
    return unsaved;
}

// For Log, CueTools and Input, `selected` is the inverse of the show flag, so the button is
// highlighted while its panel is hidden. Each hover text describes what a click would do.
ToggleLook toggle_look(Toggle t, const model::Settings& s, bool locked) {
    switch (t) {
        case Toggle::Lock:
            return {locked ? Icon::LockClosed : Icon::LockOpen, theme::ACCENT_ORANGE, locked,
                    locked ? i18n::pick("演出鎖定中。按一下解除", "Show lock is on. Click to release")
                           : i18n::pick("演出鎖定：鎖住 cue 表、專案與 Arena 設定",
                                        "Show lock: locks the cue list, project and Arena settings")};
        case Toggle::OnTop:
            return {Icon::Pin, theme::ACCENT_GREEN, s.onTop,
                    s.onTop ? i18n::pick("置頂中。按一下取消", "Always on top. Click to turn off")
                            : i18n::pick("置頂：讓這個視窗浮在其他視窗上面",
                                         "Always on top: keep this window above other windows")};
        case Toggle::Log:
            return {Icon::Log, theme::ACCENT_GREEN, !s.showLog,
                    !s.showLog ? i18n::pick("紀錄已收起。按一下顯示", "Log hidden. Click to show")
                               : i18n::pick("收起下方的紀錄", "Hide the log at the bottom")};
        case Toggle::CueTools:
            return {Icon::Toolbar, theme::ACCENT_GREEN, !s.showCueTools,
                    !s.showCueTools ? i18n::pick("Cue 表工具列已收起。按一下顯示", "Cue toolbar hidden. Click to show")
                                    : i18n::pick("收起 Cue 表上方的工具列與欄位標題",
                                                 "Hide the cue list toolbar and column headers")};
        case Toggle::Input:
            return {Icon::Levels, theme::ACCENT_GREEN, !s.showInput,
                    !s.showInput ? i18n::pick("音訊輸入已收起。按一下顯示", "Audio input hidden. Click to show")
                                 : i18n::pick("收起音訊輸入", "Hide audio input")};
    }
    // This is reached only for a value outside the enum; it gives a neutral look with no hover
    // text.
    return {Icon::LockOpen, theme::ACCENT_GREEN, false, ""};
}

// Lock changes no setting here. It only requests the opposite of the current lock state. The other
// toggles flip their setting, and the settings are marked as changed.
Effects click_toggle(Toggle t, model::Settings& s, bool locked) {
    Effects e;
    switch (t) {
        case Toggle::Lock: e.show_lock = !locked; break;  // the record marks the settings itself
        case Toggle::OnTop:
            s.onTop = !s.onTop;
            e.window_on_top = s.onTop;
            e.mark_settings = true;
            break;
        case Toggle::Log:
        case Toggle::CueTools:
        case Toggle::Input: {
            // Binds to the one show flag that this toggle controls, so a single flip serves all
            // three panel toggles.
            bool& flag = t == Toggle::Log ? s.showLog : t == Toggle::CueTools ? s.showCueTools : s.showInput;
            flag = !flag;
            // Showing or hiding a panel changes what the window needs, so its minimum size is
            // reset.
            e.reset_min_size = true;
            e.mark_settings = true;
            break;
        }
    }
    return e;
}

// Names come in cue-list order, not in playing order. A cue id listed twice in `playing` still
// yields one name. A cue without a label is named by its time.
std::vector<std::string> playing_names(const std::vector<model::Cue>& cues, const std::vector<std::string>& playing) {
    std::vector<std::string> out;
    if (playing.empty()) return out;
    for (const model::Cue& c : cues) {
        if (std::find(playing.begin(), playing.end(), c.id) == playing.end()) continue;
        out.push_back(c.label.empty() ? c.time : c.label);
    }
    return out;
}

// For example, {"A", "B"} gives "▶ " and "A" in orange, " + " in text colour, then "B" in orange.
std::vector<Piece> now_playing_line(const std::vector<std::string>& names) {
    std::vector<Piece> out;
    if (names.empty()) return out;
    out.push_back({"▶ ", theme::ACCENT_ORANGE});
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out.push_back({" + ", theme::TEXT});
        out.push_back({names[i], theme::ACCENT_ORANGE});
    }
    return out;
}

}  // namespace ui

namespace app {

void App::ui_title_row(bool locked, const worker::Shared& status, bool listening) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ui::Row row{start.x, start.y + ui::TITLE_ROW_HEIGHT / 2, ImGui::GetStyle().ItemSpacing.x};

    const std::string name = ui::show_name(settings.project);
    ui::at(row, ui::measure(name, theme::Family::Proportional, ui::NAME_SIZE));
    ui::text(name, theme::STRONG, ui::NAME_SIZE);
    // Hovering the name shows the stored project string in full.
    if (settings.project) ui::hover_text(*settings.project);

    const ui::SavedState saved = ui::saved_state(settings.project.has_value(), settings.cues.empty(),
                                                 settings.savedHash, [this] { return show_hash(); });
    if (!saved.text.empty()) {
        ui::at(row, ui::measure(saved.text, theme::Family::Proportional, ui::SAVED_STATE_SIZE));
        ui::text(saved.text, saved.colour, ui::SAVED_STATE_SIZE);
    }
    row.space(ui::TITLE_GAP);

    // After the gap, row.x is the left limit that the now-playing line may use.
    ui_top_bar(locked, status, listening, row.x, start.x + width, row.middle);
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, ui::TITLE_ROW_HEIGHT));
}

void App::ui_top_bar(bool locked, const worker::Shared& status, bool listening, float left, float right,
                     float middle) {
    ui::Row row{right, middle, ui::TOP_BAR_SPACING, true};
    for (ui::Toggle t : ui::TOGGLES) {
        const ui::ToggleLook look = ui::toggle_look(t, settings, locked);
        // The five buttons share the label "toggle", so the enum value keeps their IDs apart.
        ImGui::PushID(int(t));
        ui::at(row, ImVec2(ui::TOGGLE_SIDE, ui::TOGGLE_SIDE));
        const ui::Response r = ui::icon_button("toggle", look.icon, look.selected, look.accent, true, ui::TOGGLE_SIDE);
        ui::hover_text(look.hover);
        ImGui::PopID();
        // The effects are applied right away. Later toggles in this loop read the settings as
        // already changed, while `locked` keeps this frame's value.
        if (r.clicked) apply_effects(ui::click_toggle(t, settings, locked));
    }
    if (locked) {
        const char* label = i18n::pick("演出鎖定中", "Show lock on");
        row.space(6);
        ui::at(row, ui::measure(label, theme::Family::Proportional, ui::LOCK_LABEL_SIZE));
        ui::text(label, theme::ACCENT_ORANGE, ui::LOCK_LABEL_SIZE);
    }
    if (const std::optional<std::string> badge = ui::update_badge(updater.state())) {
        row.space(6);
        theme::FontScope font(theme::Family::Proportional, ui::UPDATE_BADGE_SIZE);
        theme::note_text(*badge);
        // The font scope is pushed before measuring, so the badge width fits its text plus the
        // frame padding on both sides.
        const ImVec2 size(ImGui::CalcTextSize(badge->c_str()).x + 2 * ImGui::GetStyle().FramePadding.x,
                          theme::INTERACT_HEIGHT);
        ui::at(row, size);
        ImGui::PushID("update badge");
        ImGui::PushStyleColor(ImGuiCol_Text, theme::ACCENT_GREEN);
        ImGui::PushStyleColor(ImGuiCol_Border, theme::ACCENT_GREEN);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        const bool clicked = ImGui::Button(badge->c_str(), size);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        ImGui::PopID();
        ui::hover_text(ui::update_badge_tooltip());
        // A click only sets show_update, which opens the update window.
        if (clicked) show_update = true;
    }
    row.space(10);
    // The top bar ends at row.x, and the now-playing line gets what remains between `left` and
    // that point.
    ui_now_playing(status, listening, left, row.x, middle);
}

void App::ui_now_playing(const worker::Shared& status, bool listening, float left, float right, float middle) {
    // When the top bar has reached the name, there is no room and nothing is drawn.
    if (right <= left) return;
    ImGui::PushClipRect(ImVec2(left, middle - ui::TITLE_ROW_HEIGHT / 2), ImVec2(right, middle + ui::TITLE_ROW_HEIGHT / 2),
                        true);
    ui::Row row{left, middle, ui::NOW_PLAYING_SPACING};
    const bool one_lane = !settings.ltc2;
    // With one lane the monitor sits here; with two it is drawn in each lane's header.
    if (one_lane) ui_monitor(status, 0, listening, row);

    const std::vector<ui::Piece> line = ui::now_playing_line(ui::playing_names(settings.cues, status.playing));
    if (!line.empty()) {
        if (one_lane) row.space(6);
        theme::FontScope font(theme::Family::Mixed, ui::NOW_PLAYING_SIZE);
        auto width = [](std::string_view s) {
            theme::note_text(s);
            return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
        };
        // For example, with 100 points of room and pieces of 15, 40, 20 and 50 points, the first
        // three use 75. The last piece is then cut to fit 25 points with "…".
        const std::vector<ui::Piece> shown = ui::fit_pieces(line, right - row.x, width);
        float x = row.x;
        const float top = middle - ImGui::GetTextLineHeight() / 2;
        for (const ui::Piece& p : shown) {
            ImGui::SetCursorScreenPos(ImVec2(x, top));
            ui::text(p.text, p.colour);
            // x advances by the same measure that fit_pieces used, so the pieces line up with the
            // widths it assumed.
            x += width(p.text);
        }
    }
    ImGui::PopClipRect();
}

}  // namespace app
