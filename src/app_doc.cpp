// The show as a document: the guard before actions that may lose work, new, open, save, save as,
// undo and redo, the show lock, backups and their restore, and the recent list.
#include <algorithm>

#include "app.h"
#include "json.h"
#include "quit_guard.h"
#include "settings_file.h"

namespace app {

namespace {

// A path as it stands in a log line.
std::string shown(std::string_view path) { return json::to_utf8_lossy(path); }

// The folder of the project file, where the open and save dialogs start.
std::optional<std::string> project_folder(const model::Settings& s) {
    if (!s.project) return std::nullopt;
    auto parent = fsutil::parent(*s.project);
    if (!parent || parent->empty()) return std::nullopt;
    return parent;
}

platform::FileFilter project_filter(std::vector<std::string> extensions) {
    return {i18n::pick("BRELLOX 專案", "BRELLOX project"), std::move(extensions)};
}

}  // namespace

std::string with_project_extension(std::string_view path) {
    return platform::with_save_extension(path, project::EXTENSION);
}

bool App::show_unchanged() const { return settings.savedHash && *settings.savedHash == show_hash(); }

// ---- The guard ----

void App::request_action(PendingAction action) {
    if (action.is<PendingAction::Quit>() || action.is<PendingAction::InstallUpdate>()) {
        if (settings.locked) {
            modal = Modal::ShowLockQuit{};
            return;
        }
        // An untitled show never asks: its cue list lives in the settings and survives the restart.
        if (!settings.project || show_unchanged()) return run_action(std::move(action));
        modal = Modal::UnsavedChanges{std::move(action)};
        return;
    }
    if (!settings.project && settings.cues.empty()) return run_action(std::move(action));
    if (show_unchanged()) return run_action(std::move(action));
    modal = Modal::UnsavedChanges{std::move(action)};
}

void App::run_action(PendingAction action) {
    // An action asked for before the show lock came on (one waiting on the save question, or
    // queued in the frame of the lock's click) must not replace the locked show.
    const bool replaces_show = !action.is<PendingAction::Quit>() && !action.is<PendingAction::InstallUpdate>();
    if (replaces_show && refuse_locked()) return;
    std::visit(
        [this](auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, PendingAction::Quit>) {
                close_allowed = true;
                quit_guard::QUIT_CONFIRMED = true;
                close_now = true;
            } else if constexpr (std::is_same_v<T, PendingAction::New>) {
                auto_backup();
                settings.cues.clear();
                settings.project.reset();
                settings.savedHash.reset();
                after_load();
                post_log(i18n::pick("新專案", "New project"), false);
            } else if constexpr (std::is_same_v<T, PendingAction::Open>) {
                platform::FileDialog d;
                d.title = i18n::pick("開啟專案", "Open project");
                d.filters = {project_filter({std::string(project::EXTENSION), std::string(project::OLD_EXTENSION)})};
                d.start_folder = project_folder(settings);
                auto path = ask_open_file(d);
                deliver_dialog(path ? std::optional(DialogResult{DialogResult::Open{std::move(*path)}}) : std::nullopt);
            } else if constexpr (std::is_same_v<T, PendingAction::OpenPath>) {
                open_path(a.path);
            } else {
                install_update();
            }
        },
        action.kind);
}

// ---- Save and open ----

void App::save() {
    if (!settings.project) return save_as();
    save_to(std::string(*settings.project));
}

void App::save_as() {
    platform::FileDialog d;
    d.title = i18n::pick("另存專案", "Save project as");
    d.filters = {project_filter({std::string(project::EXTENSION)})};
    d.start_folder = project_folder(settings);
    d.default_name = project::display_name(settings.project) + "." + std::string(project::EXTENSION);
    // The dialog gives the name its extension before it asks about replacing a file.
    d.extension = std::string(project::EXTENSION);
    auto path = ask_save_file(d);
    deliver_dialog(path ? std::optional(DialogResult{DialogResult::SaveAs{std::move(*path)}}) : std::nullopt);
}

void App::save_to(const std::string& path) {
    project::Show show = project::Show::from_settings(settings);
    auto written = project::write(path, show);
    if (!written) {
        after_save.reset();
        post_log(i18n::msg_save_failed(written.error()), true);
        return;
    }
    settings.project = path;
    settings.savedHash = show.hash();
    project::push_recent(settings.recent, path);
    mark_settings_changed();
    auto_backup();
    post_log(i18n::msg_saved(shown(path)), false);
    if (after_save) {
        PendingAction next = std::move(*after_save);
        after_save.reset();
        run_action(std::move(next));
    }
}

void App::open_path(const std::string& path) {
    // The open dialog's answer comes a frame later, when the lock may have come on.
    if (refuse_locked()) return;
    auto read = project::read(path);
    if (!read) {
        std::erase_if(settings.recent, [&](const std::string& p) { return fsutil::same_path(p, path); });
        mark_settings_changed();
        post_log(i18n::msg_open_failed(read.error()), true);
        return;
    }
    auto_backup();
    model::FpsMode fps_before = settings.fps;
    uint64_t hash = read->hash();
    size_t count = read->cues.size();
    std::move(*read).apply_to(settings);
    settings.project = path;
    settings.savedHash = hash;
    project::push_recent(settings.recent, path);
    after_load();
    if (settings.fps != fps_before) restart_listening();
    post_log(i18n::msg_project_opened(shown(path), i18n::Num(count)), false);
}

void App::after_load() {
    model::sort_cues(settings.cues);
    history.clear();
    edit_buffers.clear();
    // The frame's automatic backup takes the loaded show as its new starting point.
    backup_at.reset();
    const auto& s = settings;
    worker.send(worker::Cmd::SetTarget{s.host, s.port});
    worker.send(worker::Cmd::SetOptions{s.opts.clone()});
    worker.send(worker::Cmd::SetCues{s.cues});
    worker.send(worker::Cmd::SetFps{model::rate(s.fps)});
    mark_settings_changed();
}

// ---- Undo, the show lock ----

namespace {

void apply_snapshot(App& app, std::optional<std::vector<model::Cue>> snapshot) {
    if (!snapshot) return;
    app.settings.cues = std::move(*snapshot);
    app.edit_buffers.clear();
    model::sort_cues(app.settings.cues);
    app.worker.send(worker::Cmd::SetCues{app.settings.cues});
    app.mark_settings_changed();
}

}  // namespace

void App::undo() {
    if (settings.locked) return;
    apply_snapshot(*this, history.undo(settings.cues));
}

void App::redo() {
    if (settings.locked) return;
    apply_snapshot(*this, history.redo(settings.cues));
}

void App::set_show_lock(bool on) {
    settings.locked = on;
    history.last_key.reset();
    if (on) {
        edit_buffers.clear();
        drop_focus = true;
        arena_save.reset();
        if (modal && modal->is<Modal::DeleteCue>()) modal.reset();
    }
    // A system quit request before the next frame must already meet the lock.
    quit_guard::LOCKED = on;
    mark_settings_changed();
    post_log(on ? i18n::pick("演出鎖定：cue 表與專案已鎖住", "Show lock: cue list and project are locked")
                : i18n::pick("已解除演出鎖定", "Show lock released"),
             false);
}

bool App::refuse_locked() {
    if (!settings.locked) return false;
    post_log(i18n::pick("演出鎖定中，cue 表不能更動", "Show lock is on: the cue list can't be changed"), false);
    return true;
}

void App::commit_cues(const std::vector<model::Cue>& before, std::string_view key) {
    if (!model::Cue::eq(before, settings.cues)) {
        history.record(before, key);
        history.last_key.reset();
    }
    model::sort_cues(settings.cues);
    worker.send(worker::Cmd::SetCues{settings.cues});
    mark_settings_changed();
}

// ---- Backups ----

std::optional<std::filesystem::path> App::backups_root() const {
    return model::backups_root(settings_path ? std::optional<std::filesystem::path>(*settings_path) : std::nullopt);
}

void App::refresh_backups() {
    auto root = backups_root();
    backups = root ? project::list_backups(*root, settings.project) : std::vector<project::Backup>{};
}

void App::restore_backup(const project::Backup& backup) {
    // The window's button may have been pressed in a frame before the lock went on.
    if (!refuse_locked()) {
        auto read = project::read(backup.path);
        if (!read) {
            post_log(i18n::msg_restore_failed(read.error()), true);
        } else {
            auto_backup();
            std::vector<model::Cue> before = settings.cues;
            model::FpsMode fps_before = settings.fps;
            std::move(*read).apply_to(settings);
            history.record(before, "restore");
            history.last_key.reset();
            edit_buffers.clear();
            const auto& s = settings;
            worker.send(worker::Cmd::SetTarget{s.host, s.port});
            worker.send(worker::Cmd::SetOptions{s.opts.clone()});
            worker.send(worker::Cmd::SetFps{model::rate(s.fps)});
            model::sort_cues(settings.cues);
            worker.send(worker::Cmd::SetCues{settings.cues});
            mark_settings_changed();
            if (settings.fps != fps_before) restart_listening();
            post_log(i18n::msg_backup_restored(project::pretty_stamp(backup.stamp), menu::undo_shortcut()), false);
        }
    }
    refresh_backups();
}

// ---- The recent list ----

void App::open_recent(size_t index) {
    if (settings.locked || modal || index >= settings.recent.size()) return;
    request_action(PendingAction::OpenPath{settings.recent[index]});
}

void App::clear_recent() {
    if (settings.locked || modal) return;
    settings.recent.clear();
    mark_settings_changed();
}

}  // namespace app
