/*
 * Draws one panel with each shared widget in several states, plus captions, hints and sample lines
 * in the current interface language, into whatever ImGui window is open. Only State outlives a
 * frame: the caller keeps one State and passes it to draw every frame, so the switches and the row
 * lock keep what clicks made of them. Each fixed text is given to i18n::pick as a pair, a Chinese
 * form and an English one, so a language change alters the texts without touching the layout. The
 * last lines mix scripts and font families, so a screenshot shows whether every glyph is present.
 */
#pragma once
// A test window with every shared widget in its states and a few lines of the interface language,
// drawn by the harness tests and by the screenshot program (tests/widget_gallery.cpp).
#include <imgui.h>

#include <string>

#include "i18n.h"
#include "theme.h"
#include "ui/widgets.h"

namespace gallery {

// The values the live widgets flip; the defaults start the first switch on, the second off and the
// row lock closed.
struct State {
    bool auto_trigger = true;
    bool other_switch = false;
    bool row_locked = true;
};

inline void draw(State& s) {
    using ui::Icon;
    ui::modal_heading(i18n::pick("刪除這個 cue？", "Delete this cue?"));
    // Fixed texts of the current language, from the translation tables.
    ui::text(i18n::pick("就緒。在 Arena 的 Preferences → OSC 開啟 OSC Input（預設埠 7000）。",
                        "Ready. In Arena, enable OSC Input under Preferences → OSC (default port 7000)."));
    ui::wrapped_label(i18n::pick("會先結束 BRELLOX，換成新版後自動重新開啟。設定與 cue 表都會保留。",
                                 "BRELLOX quits, switches to the new version and reopens. Your settings and cues are kept."));
    ui::setting_hint(i18n::pick("在 Arena 存檔（⌘S）之後按這個", "Press this after saving in Arena (⌘S)"));
    ui::field_caption(i18n::pick("自動檢查並下載更新", "Automatically check for and download updates"));
    ImGui::Separator();

    // Icon buttons: every kind, selected and not, at the top bar's size and the table's.
    const Icon kinds[] = {Icon::LockOpen, Icon::LockClosed, Icon::Pin,     Icon::Undo, Icon::Redo,
                          Icon::Skip,     Icon::Levels,     Icon::Toolbar, Icon::Log};
    // Three rows of all nine kinds: row 0 unselected and interactive, row 1 all selected, row 2
    // inactive with only the even-valued kinds selected.
    for (int row = 0; row < 3; ++row) {
        for (Icon k : kinds) {
            // Every button shares the label "icon", so the ID pushed from kind and row keeps them
            // apart.
            ImGui::PushID(int(k) * 10 + row);
            const bool selected = row == 1 || (row == 2 && int(k) % 2 == 0);
            const bool interactive = row != 2;
            // The two padlock kinds take the orange accent, every other kind the green one.
            ImU32 accent = k == Icon::LockOpen || k == Icon::LockClosed ? theme::ACCENT_ORANGE : theme::ACCENT_GREEN;
            ui::icon_button("icon", k, selected, accent, interactive, 30);
            ImGui::PopID();
            ImGui::SameLine();
        }
        // Each row ends with the table-size pair: a skip button following the row's selection and
        // activity, and a padlock whose click flips s.row_locked, so its icon and selection change
        // from the next frame on.
        ImGui::PushID(100 + row);
        ui::icon_button("skip", Icon::Skip, row == 1, theme::ACCENT_ORANGE, row != 2, 24);
        ImGui::SameLine();
        if (ui::icon_button("lock", s.row_locked ? Icon::LockClosed : Icon::LockOpen, s.row_locked,
                            theme::ACCENT_ORANGE, true, 24)
                .clicked)
            s.row_locked = !s.row_locked;
        ImGui::PopID();
    }
    // The cue list's padlock watermark.
    {
        // The padlocks go straight onto the draw list at offsets from the cursor, which does not
        // move the cursor, so the Dummy reserves 200×70 to keep the next items below them.
        ImVec2 p = ImGui::GetCursorScreenPos();
        ui::padlock(ImGui::GetWindowDrawList(), theme::rgb(0x262a32), true, ImVec2(p.x + 40, p.y + 30), 4);
        ui::padlock(ImGui::GetWindowDrawList(), theme::DIM, false, ImVec2(p.x + 120, p.y + 30), 4);
        ImGui::Dummy(ImVec2(200, 70));
    }

    ui::toggle_switch("auto", s.auto_trigger);
    ImGui::SameLine();
    ui::toggle_switch("other", s.other_switch);
    ImGui::SameLine();
    ui::text(i18n::pick("自動觸發", "Auto trigger"));

    // Two lanes, each with its tag, a device name (the second in the secondary colour) and a level
    // bar lowered 12 points inside a group to sit level with them; levels 0.45, 0.95 and the lone
    // 0.7 below give the three colours level_colour picks.
    for (size_t lane = 0; lane < 2; ++lane) {
        ImGui::PushID(int(lane));
        ui::lane_tag(lane);
        ImGui::SameLine();
        ui::label_slot(lane == 0 ? "MacBook Pro Microphone" : i18n::pick("系統預設", "System default"),
                       lane == 0 ? theme::TEXT : theme::TEXT_SECONDARY);
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 12);
        ImGui::SetNextItemWidth(200);
        ui::level_bar(lane == 0 ? 0.45f : 0.95f);
        ImGui::EndGroup();
        ImGui::PopID();
    }
    ui::level_bar(0.7f);

    ui::text("Fades:");
    // seconds_text shows zero as a dash and the rest with one decimal, so 0.05 appears as 0.1s and
    // 12 as 12.0s.
    for (double v : {0.0, 0.05, 0.5, 2.0, 12.0}) {
        ImGui::SameLine();
        ui::text(ui::seconds_text(v), theme::TEXT_SECONDARY);
    }
    ImGui::SameLine();
    ui::cell_hint();

    ui::button(i18n::pick("立即檢查", "Check now"));
    ImGui::SameLine();
    ui::button(i18n::pick("重新讀取", "Reload"));

    // The first section passes true and so gets no gap above it; the second passes false and gets
    // the 8-point section gap.
    if (ImGui::BeginTable("settings", 2, ImGuiTableFlags_SizingStretchProp)) {
        ui::settings_section(i18n::pick("選擇…", "Choose…"), i18n::pick("讀取中…", "Reading…"), true);
        ui::settings_section("LTC", i18n::pick("已經是最新版。", "You're up to date."), false);
        ImGui::EndTable();
    }

    // The named families: the timecode, the now-playing line, a playing row, the log's monospace.
    ui::text("01:02:03:04", theme::LIVE_TIMECODE, 56, theme::Family::Timecode);
    ui::text("▶ 第一首 Opening + 한국어 + 日本語の歌", theme::ACCENT_ORANGE, 24, theme::Family::Mixed);
    {
        // The braces bound both scopes: the first line is drawn bold, the second bold and
        // monospace, and the lines after the block neither.
        theme::BoldScope bold;
        ui::text("12  00:01:00:00  Chorus 副歌  한국어");
        theme::StyleScope mono(theme::TextStyle::Monospace);
        ui::text("00:01:00:00 bold-mono 粗體");
    }
    ui::text("12:00:01  [LTC] Column 3 → deck 2 (⏱ 中文 ✓ ✗ ⚠)", theme::TEXT, 12, theme::Family::Monospace);
    ui::text(std::string("繁體中文 简体中文 日本語 한국어 Tiếng Việt English"), theme::TEXT_SECONDARY, 12);
}

}  // namespace gallery
