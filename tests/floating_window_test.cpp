// The floating windows' shared frame keeps every window inside the main window's drawing area: the
// placement rule as arithmetic, and each window of the record on a small screen, where the first
// fit zooms the interface out (1024 × 600: about 0.795 without a window frame, 0.75 with one).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app_window_rig.h"
#include "ui/floating_window.h"

namespace fs = std::filesystem;
using rig::Rig;
using ui::Box;

TEST(FloatingWindow, KeptInsideTheArea) {
    const Box area{ImVec2(0, 24), ImVec2(1257, 640)};  // below a menu bar of 24
    struct Case {
        const char* name;
        Box in, want;
    } cases[] = {
        {"inside stays", {ImVec2(220, 60), ImVec2(400, 300)}, {ImVec2(220, 60), ImVec2(400, 300)}},
        {"touching the far corner stays", {ImVec2(857, 364), ImVec2(400, 300)}, {ImVec2(857, 364), ImVec2(400, 300)}},
        // The first place of the Arena-save window on a small screen: moved up, as tall as it was.
        {"past the bottom moves up", {ImVec2(120, 80), ImVec2(780, 600)}, {ImVec2(120, 64), ImVec2(780, 600)}},
        {"past the right moves left", {ImVec2(1000, 60), ImVec2(400, 300)}, {ImVec2(857, 60), ImVec2(400, 300)}},
        {"above the top moves down", {ImVec2(100, -50), ImVec2(400, 300)}, {ImVec2(100, 24), ImVec2(400, 300)}},
        {"left of the left moves right", {ImVec2(-30, 60), ImVec2(400, 300)}, {ImVec2(0, 60), ImVec2(400, 300)}},
        // Taller than the area: as tall as the area, at its top.
        {"too tall", {ImVec2(120, 80), ImVec2(780, 700)}, {ImVec2(120, 24), ImVec2(780, 640)}},
        {"too large", {ImVec2(-10, 500), ImVec2(2000, 900)}, {ImVec2(0, 24), ImVec2(1257, 640)}},
        {"not measured yet", {ImVec2(2000, 900), ImVec2(0, 0)}, {ImVec2(1257, 664), ImVec2(0, 0)}},
    };
    for (const Case& c : cases) {
        const Box got = ui::keep_inside(c.in, area);
        EXPECT_TRUE(got == c.want) << c.name << ": (" << got.pos.x << ", " << got.pos.y << ") " << got.size.x << " × "
                                   << got.size.y;
    }
}

namespace {

const fs::path DATA = fs::path(BRELLOX_SOURCE_DIR) / "tests" / "data";

// One floating window of the record: how it is opened and closed, and the last thing of its body,
// which must be in reach (after scrolling the body) and answer a click.
struct Window {
    const char* name;
    const char* id;  // the window's name as ImGui identifies it
    std::function<void(Rig&)> open;
    std::function<void(Rig&)> close;
    std::function<std::string()> last;   // a text at the bottom of its body
    std::function<bool(Rig&)> clicked;  // what a click on that text did; none: not clicked
};

std::vector<Window> windows() {
    using i18n::pick;
    return {
        {"Arena save", "###arena_save",
         [](Rig& r) {
             r.app->open_arena_save();
             ASSERT_TRUE(r.app->arena_save);
             r.app->arena_save->use_live = false;
             const fs::path save = r.dir.path / "Gala.avc";
             fs::copy_file(DATA / "gala.avc", save, fs::copy_options::overwrite_existing);
             r.app->load_arena_save(*r.app->arena_save, save);
             r.frame();  // the window picks the deck
             ASSERT_TRUE(r.app->arena_save);
             r.app->arena_save->ticked = {1, 2};
         },
         [](Rig& r) { r.app->arena_save.reset(); },
         [] { return i18n::msg_add_to_cue_list(3); },
         [](Rig& r) { return r.app->settings.cues.size() == 3; }},
        {"Advanced settings", "###advanced-settings", [](Rig& r) { r.app->show_advanced = true; },
         [](Rig& r) { r.app->show_advanced = false; }, [] { return std::string(pick("+ 新增一台", "+ Add Arena")); },
         [](Rig& r) { return r.app->settings.opts.extraTargets.size() == 1; }},
        {"User guide", "###user-guide", [](Rig& r) { r.app->guide_page = 0; }, [](Rig& r) { r.app->guide_page.reset(); },
         [] { return std::string(pick("疑難排解", "Troubleshooting")); },
         [](Rig& r) { return r.app->guide_page == std::optional<uint64_t>(12); }},
        {"Software Update", "###software-update", [](Rig& r) { r.app->show_update = true; },
         [](Rig& r) { r.app->show_update = false; },
         [] { return std::string(pick("自動檢查並下載更新", "Automatically check for and download updates")); },
         [](Rig& r) { return !r.app->settings.autoUpdate; }},
        {"Auto backups", "###auto-backups",
         [](Rig& r) {
             r.app->show_backups = true;
             r.app->refresh_backups();
         },
         [](Rig& r) { r.app->show_backups = false; },
         [] { return std::string(pick("打開備份資料夾", "Open backup folder")); },
         [](Rig& r) { return r.opener->opened.size() == 1; }},
        {"About", "###about", [](Rig& r) { r.app->show_about = true; }, [](Rig& r) { r.app->show_about = false; },
         [] { return std::string(updater::CURRENT_VERSION); }, nullptr},
    };
}

}  // namespace

// Each window on a 1024 × 600 screen, at the zooms the first fit gives there, in English and
// Japanese: its rectangle lies within the drawing area below the menu bar, and the last control of
// its body is in reach (scrolled to when the body is taller than the window) and answers a click.
TEST(FloatingWindows, EachStaysInsideASmallMainWindowWithItsControlsInReach) {
    struct Screen {
        const char* name;
        ImVec2 display;  // the drawing area in points
    } screens[] = {
        {"no window frame, zoom 0.795", ImVec2(1000 / 0.7952f, 528 / 0.7952f)},
        {"a 10-point frame, zoom 0.78", ImVec2(1000 / 0.78f, 518 / 0.78f)},
        {"a 40-point title bar, zoom 0.75", ImVec2(1000 / 0.75f, 488 / 0.75f)},
    };
    for (const Screen& screen : screens) {
        for (i18n::Lang lang : {i18n::Lang::En, i18n::Lang::Ja}) {
            for (const Window& win : windows()) {
                SCOPED_TRACE(std::string(screen.name) + ", " + i18n::code(lang) + ", " + win.name);
                Rig r;
                model::Settings s;
                s.opts.restPort = 9;  // no deck-list reads reach anything
                r.start(s, lang, screen.display);
                r.frame();
                win.open(r);
                r.frame();
                r.frame();
                ui_test::Harness& h = *r.h;
                ImGuiWindow* w = ImGui::FindWindowByName(win.id);
                ASSERT_TRUE(w && w->Active) << h.all_text();
                const ImGuiViewport* vp = ImGui::GetMainViewport();
                const ImVec2 min = vp->WorkPos, max(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y);
                EXPECT_GE(min.y, 24) << "below the menu bar";
                EXPECT_GE(w->Pos.x, min.x - 1);
                EXPECT_GE(w->Pos.y, min.y - 1);
                EXPECT_LE(w->Pos.x + w->Size.x, max.x + 1) << w->Pos.x << " + " << w->Size.x;
                EXPECT_LE(w->Pos.y + w->Size.y, max.y + 1) << w->Pos.y << " + " << w->Size.y;

                // The last control: scrolled to with the wheel over the body when it is not in view.
                const std::string last = win.last();
                auto in_view = [&] {
                    for (const auto& t : h.find_all_in(win.id, last))
                        if (t.rect.min.y >= w->InnerClipRect.Min.y && t.rect.max.y <= w->InnerClipRect.Max.y &&
                            t.rect.max.y <= max.y)
                            return std::optional<ui_test::DrawnText>(t);
                    return std::optional<ui_test::DrawnText>();
                };
                for (int i = 0; i < 20 && !in_view(); ++i) {
                    h.scroll(ImVec2(w->InnerClipRect.Min.x + 30, (w->InnerClipRect.Min.y + w->InnerClipRect.Max.y) / 2),
                             -5);
                }
                auto t = in_view();
                ASSERT_TRUE(t) << last << "\n" << h.all_text();
                if (win.clicked) {
                    h.click(t->rect.center());
                    r.frame();
                    EXPECT_TRUE(win.clicked(r)) << last;
                }
                win.close(r);
                r.frame();
            }
        }
    }
}

// A window already open when the main window gets smaller (or the zoom changes) is brought back
// in, smaller when it must be; the frame that finds it outside asks for the next one at once, as
// nothing else may come to draw it.
TEST(FloatingWindows, FollowTheMainWindowWhenItShrinks) {
    Rig r;
    r.start(model::Settings{}, i18n::Lang::En, ImVec2(1240, 840));
    r.app->guide_page = 0;
    r.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("###user-guide");
    ASSERT_TRUE(w && w->Active);
    EXPECT_EQ(w->Pos.x, 200);
    EXPECT_EQ(w->Pos.y, 100);
    EXPECT_EQ(w->Size.x, 830);
    EXPECT_EQ(w->Size.y, 560);

    struct Step {
        ImVec2 display;
        Box want;
    } steps[] = {
        {ImVec2(1000, 600), {ImVec2(170, 40), ImVec2(830, 560)}},  // moved in, as large as before
        {ImVec2(800, 500), {ImVec2(0, 24), ImVec2(800, 476)}},     // smaller than it was
        {ImVec2(1240, 840), {ImVec2(0, 24), ImVec2(800, 476)}},    // stays where it was brought
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(int(s.display.x)) + " × " + std::to_string(int(s.display.y)));
        while (r.gui.w->take_due(platform::Waker::Clock::now())) {
        }
        ImGui::GetIO().DisplaySize = s.display;
        r.h->frames(1);
        r.h->frames(1);  // the work area below the menu bar follows one frame later
        r.settle();
        EXPECT_TRUE(ui::keep_inside({w->Pos, w->Size}, {ImVec2(0, 24), ImVec2(s.display.x, s.display.y - 24)}) ==
                    (Box{w->Pos, w->Size}));
        EXPECT_TRUE((Box{w->Pos, w->Size}) == s.want)
            << "(" << w->Pos.x << ", " << w->Pos.y << ") " << w->Size.x << " × " << w->Size.y;
    }

    EXPECT_LE(w->Pos.x + w->Size.x, 1240);

    // A drawing area too small for any window: it comes as close as it can, and asks for no more
    // frames once it holds still (an endless stream of them would keep the processor busy).
    ImGui::GetIO().DisplaySize = ImVec2(300, 40);
    r.h->frames(3);
    r.settle();
    for (int i = 0; i < 3; ++i) {
        while (r.gui.w->take_due(platform::Waker::Clock::now())) {
        }
        r.h->frames(1);
        EXPECT_FALSE(r.gui.w->take_due(platform::Waker::Clock::now())) << "frame " << i;
    }
}

// A window that fits its body grows a frame after its body did, and may come out beyond the drawing
// area: that frame asks for the next one at once, which brings it in (nothing else may come to draw
// it).
TEST(FloatingWindows, AWindowWhoseBodyGrewIsBroughtInAtOnce) {
    Rig r;
    model::Settings s;
    s.project = (r.dir.path / "show.brlx").string();
    r.start(s, i18n::Lang::En, ImVec2(1240, 840));
    r.app->show_backups = true;
    r.app->refresh_backups();
    r.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("###auto-backups");
    ASSERT_TRUE(w && w->Active);
    // The main window just tall enough for it.
    const float bottom = w->Pos.y + w->Size.y;
    ImGui::GetIO().DisplaySize = ImVec2(1240, bottom + 4);
    r.frame();
    const ImVec2 was = w->Pos;
    ASSERT_EQ(w->Pos.y + w->Size.y, bottom);

    // Backups appear: the list grows by their rows.
    const fs::path root = r.dir.path / "backups";  // beside the settings file
    project::Show show = project::Show::from_settings(model::Settings{});
    for (int i = 0; i < 4; ++i) {
        show.cues.push_back(model::Cue::defaults());  // each one differs from the last
        const auto at = std::chrono::system_clock::now() - std::chrono::hours(i + 1);
        ASSERT_TRUE(project::write_backup(root, s.project, show, [&] { return at; }).ok());
    }
    r.app->refresh_backups();
    ASSERT_EQ(r.app->backups.size(), 4u);
    const ui::Box area{ImVec2(0, 24), ImVec2(1240, bottom + 4 - 24)};
    int outside = 0;
    for (int i = 0; i < 6; ++i) {
        while (r.gui.w->take_due(platform::Waker::Clock::now())) {
        }
        r.h->frames(1);
        if (ui::keep_inside({w->Pos, w->Size}, area) == (Box{w->Pos, w->Size})) continue;
        ++outside;
        EXPECT_TRUE(r.gui.w->take_due(platform::Waker::Clock::now())) << "frame " << i << ": no repaint asked for";
    }
    EXPECT_EQ(outside, 1) << "out for one frame";
    EXPECT_LT(w->Pos.y, was.y) << "moved up";
    EXPECT_LE(w->Pos.y + w->Size.y, bottom + 4);
}

// The one window that can be resized stops at the main window's edges when its grip is dragged
// past them, where it stands: it neither moves nor covers the whole main view.
TEST(FloatingWindows, AResizedWindowStopsAtTheEdgesWhereItStands) {
    Rig r;
    r.start(model::Settings{}, i18n::Lang::En, ImVec2(1240, 840));
    const Window arena = windows()[0];
    arena.open(r);
    r.frame();
    ImGuiWindow* w = ImGui::FindWindowByName(arena.id);
    ASSERT_TRUE(w && w->Active);
    const ImVec2 at = w->Pos;
    EXPECT_EQ(at.x, 120);
    EXPECT_EQ(at.y, 80);
    // The grip at the bottom right corner, dragged far past both edges.
    const ImVec2 grip(w->Pos.x + w->Size.x - 4, w->Pos.y + w->Size.y - 4);
    r.h->drag(grip, ImVec2(1500, 1100), 10);
    r.frame();
    EXPECT_TRUE((Box{w->Pos, w->Size}) == (Box{at, ImVec2(1240 - at.x, 840 - at.y)}))
        << "(" << w->Pos.x << ", " << w->Pos.y << ") " << w->Size.x << " × " << w->Size.y;
}
