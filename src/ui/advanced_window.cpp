// The advanced settings window's content: the lock note and the settings grid, in a scroll area.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <initializer_list>

#include "app.h"
#include "theme.h"
#include "ui/advanced_settings.h"
#include "ui/loss_editors.h"
#include "ui/settings_widgets.h"
#include "ui/widgets.h"

namespace app {

namespace {

// Point size at which the section titles are measured, so the label column also fits the titles at
// that size.
constexpr float SECTION_TITLE_SIZE = 13;

// The label column: at least its minimum, and as wide as its widest label or section title.
float label_column_width(std::initializer_list<const char*> labels, std::initializer_list<const char*> titles) {
    // Starts at GRID_MIN_COLUMN (150), so a language with short labels never makes the column
    // narrower than that.
    float w = ui::GRID_MIN_COLUMN;
    for (const char* l : labels) w = std::max(w, ImGui::CalcTextSize(l).x);
    // The labels above are measured in the current font; only the titles use this font scope,
    // which lasts until the function returns.
    theme::FontScope font(theme::Family::Proportional, SECTION_TITLE_SIZE);
    for (const char* t : titles) w = std::max(w, ImGui::CalcTextSize(t).x);
    // Rounded up so a fractional text width never clips the widest label; a widest title of 151.3
    // points gives a 152-point column.
    return std::ceil(w);
}

}  // namespace

// Returns true when any option in settings.opts was edited this frame; while `locked` is set, the
// grid is drawn disabled under an orange note.
bool App::ui_advanced_window(bool locked) {
    bool changed = false;
    // The scroll area is as large as its content, up to the height limit and the width limit; the
    // content's size is ImGui's own measure from the last frame.
    const float limit = ui::settings_scroll_height(ImGui::GetMainViewport()->WorkSize.y);
    // The measured sizes live in ImGui's state storage under IDs from the current ID stack, so
    // they carry over from one frame to the next.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID width_key = ImGui::GetID("##advanced-content-width");
    const ImGuiID height_key = ImGui::GetID("##advanced-content-height");
    const ImGuiID shown_key = ImGui::GetID("##advanced-area-height");
    // Before the first measurement, the width defaults to the width limit and the height to the
    // height limit, so the first frame shows the largest area.
    const float content_w = memory->GetFloat(width_key, ui::SETTINGS_MAX_WIDTH);
    const float content_h = memory->GetFloat(height_key, limit);
    // A scrollbar appears only when the content is taller than the limit, and its width is then
    // added so the bar never covers the content.
    const bool scrolls = content_h > limit;
    const ImVec2 size(std::min(content_w, ui::SETTINGS_MAX_WIDTH) + (scrolls ? ImGui::GetStyle().ScrollbarSize : 0),
                      std::min(content_h, limit));
    // The first frame always counts as settling, because the stored default of -1 never equals a
    // real height.
    bool settling = memory->GetFloat(shown_key, -1) != size.y;
    memory->SetFloat(shown_key, size.y);
    // When BeginChild returns false, the content and its measurement are skipped for this frame,
    // but EndChild is still called below as ImGui requires.
    if (ImGui::BeginChild("##advanced-scroll", size, false)) {
        if (locked) ui::text(i18n::pick("演出鎖定中，不能修改", "Show lock on; can't change"), theme::ACCENT_ORANGE,
                             ui::LOCK_NOTE_SIZE);
        // Paired with EndDisabled in every case, so the disabled flag never leaks past the grid.
        ImGui::BeginDisabled(locked);
        ui_settings_grid(changed);
        ImGui::EndDisabled();
        // The content's size is the span from the child's start cursor to the furthest cursor
        // position the grid reached; the next frame sizes the area with it.
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        const ImVec2 measured(w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x,
                              w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
        settling |= measured.x != content_w || measured.y != content_h;
        memory->SetFloat(width_key, measured.x);
        memory->SetFloat(height_key, measured.y);
    }
    ImGui::EndChild();
    // The area follows its content a frame later and the window the area one more: frames keep
    // coming until the sizes hold still, even with no input to draw them.
    if (settling && ctx) ctx->request_repaint();
    return changed;
}

// Sets `changed` through the reference for each edited option; the second-LTC checkbox handles its
// own saving instead.
void App::ui_settings_grid(bool& changed) {
    // A reference, so every field below writes straight into the stored options.
    model::Options& o = settings.opts;
    const char* label_deck_wait = i18n::pick("切 deck 後等待", "Wait after deck switch");
    const char* label_lookahead = i18n::pick("觸發提早量", "Trigger lookahead");
    const char* label_logs = i18n::pick("演出紀錄", "Show logs");
    const char* label_loss_after = i18n::pick("判定 LTC 中斷", "LTC lost after");
    const char* label_on_loss = i18n::pick("中斷時", "On loss");
    const char* label_on_return = i18n::pick("恢復時", "On return");
    const char* label_rest = i18n::pick("Arena REST 埠", "Arena REST port");
    const char* label_reply = i18n::pick("Arena OSC 輸出埠", "Arena OSC output port");
    const char* label_address = i18n::pick("「清除全部」位址", "“Clear all” address");
    const char* title_triggering = i18n::pick("觸發", "Triggering");
    const char* title_loss = i18n::pick("LTC 中斷與恢復", "LTC lost / back");
    const char* title_arena = i18n::pick("Arena 連線", "Arena connection");
    const char* title_others = i18n::pick("其他 Arena", "Other Arenas");
    // Measured each frame from the labels in the current language, so switching language resizes
    // the column.
    const float label_w = label_column_width({label_deck_wait, label_lookahead, label_logs, label_loss_after,
                                              label_on_loss, label_on_return, label_rest, label_reply, label_address},
                                             {title_triggering, title_loss, title_arena, title_others});

    // Half the grid spacing on each side of a cell gives the full spacing between neighbours: 9 +
    // 9 = 18 points across.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ui::GRID_SPACING.x / 2, ui::GRID_SPACING.y / 2));
    // If the table is not begun, the style var is popped here to keep the style stack balanced.
    if (!ImGui::BeginTable("##advanced-grid", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn("##labels", ImGuiTableColumnFlags_WidthFixed, label_w);
    ImGui::TableSetupColumn("##widgets", ImGuiTableColumnFlags_WidthFixed);

    // Hints wrap where the content would pass its width limit.
    float wrap_x = 0;
    // Starts a row, puts the optional label (with its optional hover text) in column 0, then moves
    // to the widget column and sets the wrap limit for that row.
    auto row = [&](const char* label, std::string_view label_hover = {}) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (label) {
            ImGui::AlignTextToFramePadding();
            ui::text(label);
            if (!label_hover.empty()) ui::settings_hover(label_hover);
        }
        ImGui::TableSetColumnIndex(1);
        // With a 150-point label column, hints wrap 820 − 150 − 18 = 652 points to the right of
        // the widget column's start.
        wrap_x = ImGui::GetCursorPosX() + (ui::SETTINGS_MAX_WIDTH - label_w - ui::GRID_SPACING.x);
    };
    auto hint = [&](const char* s) {
        // Keeps the hint on the line of the widget just drawn.
        ImGui::SameLine();
        ui::wrapped_hint(s, wrap_x);
    };

    // Triggering
    ui::settings_section(title_triggering, "", true);
    row(label_deck_wait);
    changed |= ui::number_field_of("##deck-wait", ui::DECK_DELAY_MS, o.deckDelayMs, " ms", ui::NUMBER_FIELD_WIDTH);
    hint(i18n::pick("等 Arena 切好 deck 再觸發，設 0 偶爾會漏", "Lets Arena finish switching; 0 occasionally misses"));
    row(label_lookahead);
    changed |= ui::number_field_of("##lookahead", ui::LOOKAHEAD_FRAMES, o.lookaheadFrames, i18n::pick(" 格", " fr"),
                                   ui::NUMBER_FIELD_WIDTH);
    hint(i18n::pick("正 = 提早、負 = 延後；0 已自動補一格解碼時間",
                    "Positive = earlier, negative = later; 0 already covers one frame of decoding"));
    // A row with no label leaves column 0 empty, so the checkbox lines up with the widgets.
    row(nullptr);
    changed |= ImGui::Checkbox(i18n::pick("換 column 前先清除全部", "Clear all before switching column"),
                               &o.clearBeforeSwitch);
    row(nullptr);
    changed |= ImGui::Checkbox(i18n::pick("沒設淡入淡出的 cue 沿用 Arena 的 transition",
                                          "Cues without fades keep Arena's own transition"),
                               &o.keepArenaTransition);
    ui::settings_hover(i18n::pick("關（預設）= cue 表是準的：沒設淡入淡出就把那一層的 transition 設 0，直接切。開 = "
                              "只有設了淡入淡出的層才會被改",
                              "Off (default) = the cue list rules: no fade means the layer's transition is set to 0 "
                              "(hard cut). On = only layers with fades are changed"));
    row(nullptr);
    // Not an option: the settings are saved and listening restarts so the second input opens or closes.
    if (ImGui::Checkbox(i18n::pick("第二組 LTC（Arena 的 SMPTE 2）", "Second LTC input (Arena SMPTE 2)"),
                        &settings.ltc2)) {
        // ltc2 sits outside opts, so the edit bypasses `changed`; saving is marked here and
        // listening restarts straight away.
        mark_settings_changed();
        restart_listening();
    }
    ui::settings_hover(std::string(i18n::pick("打開後主畫面多一組輸入（裝置/聲道）與時間碼，cue 表多一欄「LTC」選 1 或 2。",
                                          "Adds a second input (device/channel) and timecode on the main screen, plus "
                                          "an “LTC” column (1 or 2) in the cue list.")) +
                   "\n" +
                   i18n::pick("從 Arena 產生 cue 時，跟 SMPTE 2 的 clip 會自動設成 LTC 2。這台電腦的設定，不跟專案走",
                              "Cues generated from Arena clips on SMPTE 2 are set to LTC 2 automatically. Saved on "
                              "this computer, not in the project"));
    row(label_logs);
    if (ui::button(i18n::pick("打開紀錄資料夾", "Open log folder"))) {
        // When logs_dir gives nothing, the button does nothing.
        if (auto dir = logs_dir()) open_folder(*dir);
    }
    // Kept in a named string so the pointer passed to hint stays valid during the call.
    const std::string logs_hint = i18n::msg_log_files_hint(ui::LOG_FILES_KEPT);
    hint(logs_hint.c_str());

    // LTC lost / back
    ui::settings_section(title_loss, i18n::pick("只看第一組 LTC", "LTC 1 only"), false);
    row(label_loss_after);
    changed |= ui::number_field_of("##loss-after", ui::LOSS_TIMEOUT_MS, o.lossTimeoutMs, " ms", ui::NUMBER_FIELD_WIDTH);
    hint(i18n::pick("超過這段時間沒收到時間碼，就算中斷", "No timecode for this long counts as lost"));
    // Built once and shared by both editors' hover texts.
    const std::string osc_help = ui::osc_help_text();
    row(label_on_loss);
    // The editor gets wrap_x so its hints wrap at the same limit as the grid's own, and it ORs its
    // edits into `changed`.
    ui::loss_editor(o, ui::FIELD_WIDTH, changed, osc_help, wrap_x);
    row(label_on_return);
    ui::recover_editor(o, ui::FIELD_WIDTH, changed, osc_help, wrap_x);

    // Arena connection
    ui::settings_section(title_arena, "", false);
    row(label_rest);
    // Ports use a drag speed of 0, so they can only be typed.
    changed |= ui::number_field_of("##rest-port", ui::ARENA_PORT, o.restPort, "", ui::NUMBER_FIELD_WIDTH);
    hint(i18n::pick("讀 deck 名稱用（Arena：Preferences → Webserver）", "For deck names (Arena: Preferences → Webserver)"));
    row(label_reply);
    changed |= ui::number_field_of("##reply-port", ui::ARENA_PORT, o.oscReplyPort, "", ui::NUMBER_FIELD_WIDTH);
    hint(i18n::pick("直接讀 Arena 時收回覆用（Arena：Preferences → OSC → Output）",
                    "For live reads (Arena: Preferences → OSC → Output)"));
    row(label_address, i18n::pick("cue 動作「清除全部」、「換 column 前先清除全部」和中斷時的「清除全部」都按這個。",
                                  "Used by the “Clear all” cue action, “Clear all before switching column” and "
                                  "“Clear all” on loss."));
    changed |= ui::sized_text_field("##clear-address", nullptr, o.clearAddress,
                                    ImVec2(ui::ADDRESS_FIELD_WIDTH, ui::TEXT_FIELD_HEIGHT));
    ui::settings_hover(i18n::pick("畫面沒被清掉的話：Arena 選單 Shortcuts → Edit OSC，點清除按鈕，把右邊 Shortcuts "
                              "面板顯示的位址貼到這裡。",
                              "If nothing clears: in Arena choose Shortcuts → Edit OSC, click the clear button and "
                              "paste the address shown in the Shortcuts panel here."));
    ImGui::SameLine();
    // Default stays greyed out while the address already equals the default, byte for byte.
    ImGui::BeginDisabled(!ui::default_address_offered(o.clearAddress));
    if (ui::button(i18n::pick("預設值", "Default"))) {
        // Puts back a copy of the default and counts as an edit.
        o.clearAddress = std::string(ui::DEFAULT_CLEAR_ADDRESS);
        changed = true;
    }
    ImGui::EndDisabled();
    hint(i18n::pick("通常不用改", "Usually left alone"));

    // Other Arenas
    ui::settings_section(title_others,
                         i18n::pick("每一則 OSC 也送到這裡勾選的每一台。只能填 IP，deck 順序要跟上方那台一樣",
                                    "Every OSC message also goes to each ticked Arena. IPs only; deck order must "
                                    "match the Arena above"),
                         false);
    // A row without a label, so the targets list starts in the widget column.
    row(nullptr);
    ui::targets_section(o.extraTargets, changed);

    // Ended before the cell padding is popped, the reverse of the order they were pushed.
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace app
