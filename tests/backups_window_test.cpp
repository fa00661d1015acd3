// The auto backups window: its texts and folder as plain functions, and the window drawn by the
// headless harness with the record behind it: restoring a backup, the show lock, the toolbar.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_window_rig.h"
#include "ui/backups_window.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rig::Rig;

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
