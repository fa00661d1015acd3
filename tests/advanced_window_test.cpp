// The advanced settings window and its editors: their limits, conversions and choices as tables,
// and the window drawn by the headless harness with the record behind it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_window_rig.h"
#include "engine.h"
#include "osc.h"
#include "ui/advanced_settings.h"
#include "ui/loss_editors.h"

namespace fs = std::filesystem;
using rig::Rig;

namespace {

// Writes the harness's last frame when BRELLOX_SHOTS names a folder.
void shot(const ui_test::Harness& h, const std::string& name) {
    const char* dir = std::getenv("BRELLOX_SHOTS");
    if (!dir || !*dir) return;
    EXPECT_TRUE(h.save_png((fs::path(dir) / name).string()));
}

}  // namespace

TEST(Shots, AdvancedWindow) {
    for (i18n::Lang lang : {i18n::Lang::En, i18n::Lang::Ja}) {
        Rig r;
        model::Settings s;
        s.opts.lossAction = model::LossAction::Backup;
        s.opts.extraTargets = {{true, "192.168.1.20", 7000, "Stage left"}, {false, "arena.local", 7000, ""}};
        r.start(s, {.lang = lang});
        r.app->show_advanced = true;
        r.frame();
        r.h->frames(3);
        EXPECT_TRUE(r.h->missing_glyphs().empty());
        shot(*r.h, std::string("advanced-") + i18n::code(lang) + ".png");
    }
}
