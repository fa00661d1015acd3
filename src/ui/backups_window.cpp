// The backups window's content: the title line, one row per backup with its Restore button, and the
// toolbar (Refresh, Open backup folder).
#include "ui/backups_window.h"

#include <imgui.h>

#include <algorithm>

#include "app.h"
#include "i18n.h"
#include "theme.h"
#include "ui/widgets.h"

namespace ui {

// Without a project the message gets no name, so it falls back to its untitled wording; otherwise
// the project's display name is put in.
std::string backups_title(const std::optional<std::string>& project) {
    if (!project) return i18n::msg_backups_title(std::nullopt);
    return i18n::msg_backups_title(project::display_name(project));
}

// The stamp goes through pretty_stamp, and the cue count is formatted by the plural-aware count
// message.
BackupRow backup_row(const project::Backup& b) {
    return {project::pretty_stamp(b.stamp), i18n::msg_cue_count(static_cast<i18n::Num>(b.cue_count))};
}

float backup_rows_height(size_t rows, float row_height, float spacing) {
    // This guard is needed because `rows - 1` below is unsigned and would wrap for zero rows.
    if (rows == 0) return 0;
    // For example, 3 rows of 30 with spacing 8 give 90 + 16 = 106. 20 rows give 600 + 152 = 752,
    // which is capped at BACKUP_ROWS_MAX_HEIGHT so the child scrolls.
    const float all = static_cast<float>(rows) * row_height + static_cast<float>(rows - 1) * spacing;
    return std::min(all, BACKUP_ROWS_MAX_HEIGHT);
}

}  // namespace ui

namespace app {

// Returns the backup whose Restore was clicked this frame, else nothing. `locked` disables only
// the Restore buttons; Refresh and the folder button stay usable.
std::optional<BackupPick> App::ui_backups_window(bool locked) {
    std::optional<BackupPick> pick;
    ui::text(ui::backups_title(settings.project), theme::TEXT_SECONDARY, ui::BACKUPS_TITLE_SIZE);
    if (backups.empty()) {
        ui::text(i18n::pick("還沒有備份。", "No backups yet."));
    } else {
        const float row_h = theme::INTERACT_HEIGHT;
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        if (ImGui::BeginChild("##backup-rows", ImVec2(0, ui::backup_rows_height(backups.size(), row_h, spacing)))) {
            const char* restore = i18n::pick("還原", "Restore");
            float restore_w;
            {
                theme::StyleScope style(theme::TextStyle::Button);
                restore_w = ImGui::CalcTextSize(restore).x + ImGui::GetStyle().FramePadding.x * 2;
            }
            for (size_t i = 0; i < backups.size(); ++i) {
                const project::Backup& b = backups[i];
                const ui::BackupRow row = ui::backup_row(b);
                // Every row's button has the same label, so the index keeps their ImGui ids apart.
                ImGui::PushID(static_cast<int>(i));
                ImGui::AlignTextToFramePadding();
                ui::text(row.when, 0, theme::text_size(theme::TextStyle::Monospace),
                         theme::text_family(theme::TextStyle::Monospace));
                ImGui::SameLine();
                ui::text(row.cues, theme::TEXT_SECONDARY);
                // The button ends at the row's right edge.
                ImGui::SameLine();
                // The max keeps the cursor from moving left when the row is narrower than its
                // texts plus the button; the button then simply follows the cue count.
                ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(),
                                              ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - restore_w));
                ImGui::BeginDisabled(locked);
                if (ui::button(restore)) pick = BackupPick{b.path, b.stamp};
                ImGui::EndDisabled();
                ImGui::PopID();
            }
        }
        // EndChild must pair with every BeginChild, whatever BeginChild returned.
        ImGui::EndChild();
    }
    if (ui::button(i18n::pick("重新整理", "Refresh"))) refresh_backups();
    // The folder button shows only when a backups root exists.
    if (auto root = backups_root()) {
        ImGui::SameLine();
        if (ui::button(i18n::pick("打開備份資料夾", "Open backup folder")))
            open_folder(project::backup_folder(*root, settings.project));
    }
    return pick;
}

}  // namespace app
