// Frame steps 24 and 29: the advanced settings and auto backups windows in the floating-window
// frame (title, first position, fitted to the content, a close button), and what their reports ask for.
#include <imgui.h>

#include <system_error>

#include "app.h"
#include "ui/backups_window.h"
#include "ui/floating_window.h"

namespace app {

void App::step_advanced_window() {
    if (!show_advanced) return;
    const bool locked = settings.locked;  // as it was before the window is drawn
    bool open = true;
    bool changed = false;
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    const ui::FloatingWindow frame{i18n::pick("進階設定", "Advanced settings"), "advanced-settings",
                                   ImVec2(origin.x + 220, origin.y + 60)};
    if (ui::begin_floating_window(frame, &open)) changed = ui_advanced_window(locked);
    ui::end_floating_window();
    // One SetOptions after the window, however many fields changed.
    if (changed) push_options();
    if (!open) show_advanced = false;
}

void App::step_backups_window() {
    if (!show_backups) return;
    const bool locked = settings.locked;
    bool open = true;
    std::optional<BackupPick> pick;
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    ui::FloatingWindow frame{i18n::pick("自動備份", "Auto backups"), "auto-backups",
                             ImVec2(origin.x + 520, origin.y + 90)};
    frame.content_width = ui::BACKUPS_WINDOW_WIDTH - 2 * ui::FLOATING_MARGIN;  // the height fits the content
    if (ui::begin_floating_window(frame, &open)) pick = ui_backups_window(locked);
    ui::end_floating_window();
    // The restore checks the lock again and re-lists the backups, whatever the outcome.
    if (pick) restore_backup(project::Backup{pick->path, pick->stamp, 0});
    if (!open) show_backups = false;
}

void App::open_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a folder that cannot be made: the opener says nothing either
    if (opener) (void)opener->open_folder(dir.string());
}

}  // namespace app
