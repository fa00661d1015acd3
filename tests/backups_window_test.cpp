// The auto backups window: its texts and folder as plain functions, and the window drawn by the
// headless harness with the record behind it: restoring a backup, the show lock, the toolbar.
#include <gtest/gtest.h>

#include <cstdlib>

#include <imgui_internal.h>

#include "app_window_rig.h"
#include "ui/backups_window.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rig::Rig;
using ui_test::Harness;

namespace {

void shot(const ui_test::Harness& h, const std::string& name) {
    const char* dir = std::getenv("BRELLOX_SHOTS");
    if (!dir || !*dir) return;
    EXPECT_TRUE(h.save_png((fs::path(dir) / name).string()));
}

model::Cue cue(const char* time, const char* label = "") {
    model::Cue c = model::Cue::defaults();
    c.time = time;
    c.label = label;
    return c;
}

// Writes a backup of a show with `cues` cues under `root` for `project`, stamped at `when`.
fs::path backup_at(const fs::path& root, const std::optional<std::string>& project, size_t cues,
                   std::chrono::system_clock::time_point when) {
    project::Show show = project::Show::from_settings(model::Settings{});
    for (size_t i = 0; i < cues; ++i) show.cues.push_back(cue(("00:00:0" + std::to_string(i % 10) + ":00").c_str()));
    auto written = project::write_backup(root, project, show, [when] { return when; });
    EXPECT_TRUE(written.ok() && written->has_value());
    return written.ok() && *written ? **written : fs::path();
}

}  // namespace

// ---- Texts and folders ----

TEST(BackupsTexts, TitleFolderAndRows) {
    const fs::path root = "/data/backups";
    i18n::set_lang(i18n::Lang::En);
    EXPECT_EQ(ui::backups_title(std::nullopt), "Backups of “Untitled”, newest first");
    EXPECT_EQ(ui::backups_title("/shows/Opening night.brlx"), "Backups of “Opening night”, newest first");
    // The folder "Open backup folder" shows is the one the backups are written to: an untitled
    // show's keeps its Chinese name in every language, and a name that would climb out stays inside.
    EXPECT_EQ(project::backup_folder(root, std::nullopt), root / "未命名");
    EXPECT_EQ(project::backup_folder(root, "/shows/Opening night.brlx"), root / "Opening night");
    EXPECT_EQ(project::backup_folder(root, "/shows/...brlx"), root / project::NAMELESS_NAME);
    struct Case {
        const char* stamp;
        size_t cues;
        const char* when;
        const char* count;
    };
    const Case cases[] = {
        {"20240307-091502-123", 12, "03/07 09:15:02", "12 cues"},
        {"20241231-235959-999", 0, "12/31 23:59:59", "0 cues"},
        {"odd name", 3, "odd name", "3 cues"},  // not a stamp: shown as it stands
        {"20240307_091502", 1, "20240307_091502", "1 cues"},
    };
    for (const Case& c : cases) {
        ui::BackupRow row = ui::backup_row(project::Backup{root / "x.brlx", c.stamp, c.cues});
        EXPECT_EQ(row.when, c.when);
        EXPECT_EQ(row.cues, c.count);
    }
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(ui::backups_title(std::nullopt), "「未命名」的備份，新的在上面");
    EXPECT_EQ(ui::backup_row(project::Backup{root / "x.brlx", "s", 4}).cues, "4 個");

    EXPECT_FLOAT_EQ(ui::backup_rows_height(0, 30, 8), 0);
    EXPECT_FLOAT_EQ(ui::backup_rows_height(1, 30, 8), 30);
    EXPECT_FLOAT_EQ(ui::backup_rows_height(4, 30, 8), 144);
    EXPECT_FLOAT_EQ(ui::backup_rows_height(20, 30, 8), 320);
}

// ---- The window with the record ----

namespace {

std::vector<std::string> log_texts(std::vector<worker::Cmd::Log> logs) {
    std::vector<std::string> out;
    for (auto& l : logs) out.push_back(l.text);
    return out;
}

}  // namespace

TEST(BackupsWindow, RestoreGoesThroughTheGuardAndTheLockCheck) {
    Rig r;
    model::Settings s;
    s.project = (r.dir.path / "show.brlx").string();
    s.cues = {cue("00:00:01:00", "a"), cue("00:00:02:00", "b")};
    const fs::path root = r.dir.path / "backups";  // beside the --settings file
    // A backup from earlier: three cues at 25 fps.
    project::Show earlier = project::Show::from_settings(model::Settings{});
    earlier.fps = model::FpsMode::Fps25;
    earlier.cues = {cue("00:00:05:00", "x"), cue("00:00:03:00", "y"), cue("00:00:04:00", "z")};
    const auto stamp_time = std::chrono::system_clock::now() - 1h;
    ASSERT_TRUE(project::write_backup(root, s.project, earlier, [&] { return stamp_time; }).ok());
    r.start(s);
    r.app->show_backups = true;
    r.app->refresh_backups();
    ASSERT_EQ(r.app->backups.size(), 1u);
    const project::Backup listed = r.app->backups[0];
    r.frame();
    r.commands();
    Harness& h = *r.h;
    EXPECT_TRUE(h.has("Backups of “show”, newest first"));
    EXPECT_TRUE(h.has(project::pretty_stamp(listed.stamp)));
    EXPECT_TRUE(h.has("3 cues"));

    ASSERT_TRUE(h.click_text("Restore"));
    // The restored show, sorted; the list before it is one undo step.
    std::vector<std::string> times;
    for (const auto& c : r.app->settings.cues) times.push_back(c.time);
    EXPECT_EQ(times, (std::vector<std::string>{"00:00:03:00", "00:00:04:00", "00:00:05:00"}));
    EXPECT_EQ(r.app->settings.fps, model::FpsMode::Fps25);
    ASSERT_EQ(r.app->history.undo_stack.size(), 1u);
    EXPECT_EQ(r.app->history.undo_stack[0].size(), 2u);
    // The show as it was before is backed up first, and the list shows it at once.
    ASSERT_EQ(r.app->backups.size(), 2u);
    EXPECT_EQ(r.app->backups[0].cue_count, 2u);
    EXPECT_EQ(r.app->backups[1], listed);
    EXPECT_TRUE(r.app->settings_dirty_at.has_value());
    // The worker hears of it in this order.
    auto cmds = r.commands();
    std::vector<size_t> kinds;
    std::vector<worker::Cmd::Log> logs;
    for (auto& c : cmds) {
        if (auto* l = std::get_if<worker::Cmd::Log>(&c.v)) logs.push_back(*l);
        else kinds.push_back(c.v.index());
    }
    using V = worker::Cmd::Variant;
    auto index_of = [](auto alt) { return V(alt).index(); };
    EXPECT_EQ(kinds, (std::vector<size_t>{index_of(worker::Cmd::SetTarget{}), index_of(worker::Cmd::SetOptions{}),
                                          index_of(worker::Cmd::SetFps{}), index_of(worker::Cmd::SetCues{})}));
    EXPECT_EQ(log_texts(logs), (std::vector<std::string>{"Restored the backup from " +
                                                         project::pretty_stamp(listed.stamp) +
                                                         " (Ctrl+Z undoes the cue list)"}));

    // Under the show lock every Restore is disabled.
    r.app->settings.locked = true;
    h.frames(2);
    const auto cues_before = r.app->settings.cues;
    ASSERT_EQ(h.find_all("Restore").size(), 2u);
    for (const auto& restore : h.find_all("Restore")) h.click(restore.rect.center());
    EXPECT_TRUE(model::Cue::eq(r.app->settings.cues, cues_before));
    ASSERT_EQ(r.app->backups.size(), 2u);
    EXPECT_TRUE(r.commands().empty());

    // A pick made just before the lock went on meets it at the restore: refused, list re-read.
    fs::remove(r.app->backups[0].path);
    r.app->restore_backup(listed);
    EXPECT_TRUE(model::Cue::eq(r.app->settings.cues, cues_before));
    EXPECT_EQ(log_texts(r.sent<worker::Cmd::Log>()),
              (std::vector<std::string>{"Show lock is on: the cue list can't be changed"}));
    EXPECT_EQ(r.app->backups.size(), 1u);
}

TEST(BackupsWindow, AFailedRestoreChangesNothingAndRelists) {
    Rig r;
    model::Settings s;
    s.cues = {cue("00:00:01:00", "a")};
    const fs::path root = r.dir.path / "backups";
    const fs::path file = backup_at(root, std::nullopt, 2, std::chrono::system_clock::now() - 1h);
    r.start(s);
    r.app->show_backups = true;
    r.app->refresh_backups();
    r.frame();
    r.commands();
    ASSERT_TRUE(fsutil::write_file(file, "not a project").ok());
    ASSERT_TRUE(r.h->click_text("Restore"));
    ASSERT_EQ(r.app->settings.cues.size(), 1u);
    auto logs = r.sent<worker::Cmd::Log>();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].error);
    EXPECT_EQ(logs[0].text.rfind("Restore failed: ", 0), 0u) << logs[0].text;
    ASSERT_EQ(r.app->backups.size(), 1u);
    EXPECT_EQ(r.app->backups[0].cue_count, 0u);  // re-read: no longer a readable project
}

TEST(BackupsWindow, UnderTheLockRefreshAndTheFolderStillWork) {
    Rig r;
    model::Settings s;
    s.locked = true;
    const fs::path root = r.dir.path / "backups";
    r.start(s);
    r.app->show_backups = true;
    r.app->refresh_backups();
    r.frame();
    Harness& h = *r.h;
    // An untitled show without backups.
    EXPECT_TRUE(h.has("Backups of “Untitled”, newest first"));
    EXPECT_TRUE(h.has("No backups yet."));
    EXPECT_FALSE(h.has("Restore"));

    // A backup appears; the list shows it after Refresh, not before.
    backup_at(root, std::nullopt, 4, std::chrono::system_clock::now());
    h.frames(2);
    EXPECT_TRUE(h.has("No backups yet."));
    ASSERT_TRUE(h.click_text("Refresh"));
    h.frames(2);
    EXPECT_EQ(r.app->backups.size(), 1u);
    EXPECT_TRUE(h.has("4 cues"));

    // The folder of an untitled show, made when missing and shown in the file manager.
    fs::remove_all(root);
    ASSERT_TRUE(h.click_text("Open backup folder"));
    ASSERT_EQ(r.opener->opened.size(), 1u);
    EXPECT_EQ(fs::path(r.opener->opened[0]), root / "未命名");
    EXPECT_TRUE(fs::is_directory(root / "未命名"));
    EXPECT_TRUE(h.missing_glyphs().empty());
}

TEST(BackupsWindow, TheCloseButtonClosesIt) {
    Rig r;
    r.start({});
    r.app->show_backups = true;
    r.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("Auto backups###auto-backups");
    ASSERT_TRUE(w);
    EXPECT_FLOAT_EQ(w->Size.x, ui::BACKUPS_WINDOW_WIDTH);
    const ImVec2 close(w->Pos.x + w->Size.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2,
                       w->Pos.y + w->TitleBarHeight() / 2);
    r.h->click(close);
    EXPECT_FALSE(r.app->show_backups);
}

// ---- Screenshots (written when BRELLOX_SHOTS names a folder) ----

TEST(Shots, BackupsWindow) {
    for (i18n::Lang lang : {i18n::Lang::En, i18n::Lang::Ja}) {
        Rig r;
        model::Settings s;
        s.project = (r.dir.path / "Opening night.brlx").string();
        const auto t0 = std::chrono::system_clock::now();
        for (int i = 0; i < 4; ++i) backup_at(r.dir.path / "backups", s.project, size_t(3 + i), t0 + std::chrono::minutes(i));
        r.start(s, lang);
        r.app->show_backups = true;
        r.app->refresh_backups();
        r.frame();
        r.h->frames(3);
        EXPECT_TRUE(r.h->missing_glyphs().empty());
        shot(*r.h, std::string("backups-") + i18n::code(lang) + ".png");
    }
}
