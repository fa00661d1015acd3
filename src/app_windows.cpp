// Frame steps 24 and 29: the advanced settings and auto backups windows in a plain floating frame
// (title, first position, fitted to the content, a close button), and what their reports ask for.
#include <imgui.h>

#include <system_error>

#include "app.h"
#include "ui/backups_window.h"

namespace app {

namespace {

constexpr ImGuiWindowFlags FLOATING = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

ImVec2 at(float x, float y) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return ImVec2(vp->Pos.x + x, vp->Pos.y + y);
}

// The title in the current language; the window's identity stays the same in every language.
std::string title(const char* zh, const char* en, const char* id) { return std::string(i18n::pick(zh, en)) + "###" + id; }

}  // namespace

void App::step_advanced_window() {
    if (!show_advanced) return;
    const bool locked = settings.locked;  // as it was before the window is drawn
    bool open = true;
    bool changed = false;
    ImGui::SetNextWindowPos(at(220, 60), ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title("進階設定", "Advanced settings", "advanced-settings").c_str(), &open,
                     FLOATING | ImGuiWindowFlags_AlwaysAutoResize))
        changed = ui_advanced_window(locked);
    ImGui::End();
    // One SetOptions after the window, however many fields changed.
    if (changed) push_options();
    if (!open) show_advanced = false;
}

void App::step_backups_window() {
    if (!show_backups) return;
    const bool locked = settings.locked;
    bool open = true;
    std::optional<BackupPick> pick;
    ImGui::SetNextWindowPos(at(520, 90), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(ui::BACKUPS_WINDOW_WIDTH, 0), ImGuiCond_Always);  // height fits the content
    if (ImGui::Begin(title("自動備份", "Auto backups", "auto-backups").c_str(), &open,
                     FLOATING | ImGuiWindowFlags_NoResize))
        pick = ui_backups_window(locked);
    ImGui::End();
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
