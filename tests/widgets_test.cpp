// The shared widgets: their decisions as tables, and their interactions through the headless harness.
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui_harness.h"

using ui_test::Harness;

namespace {

// Packs straight channel values with IM_COL32, in the form the colour functions return.
ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// Compares both coordinates within a thousandth of a point and labels any failure with what.
void expect_near(ImVec2 a, ImVec2 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-3) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3) << what;
}

}  // namespace

TEST(SecondsText, OneDecimalAndADashForNothing) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Zero, negative, negative zero and NaN all give the dash; anything else has one decimal, and
    // the rounding is not simply half up: 1.25 gives 1.2s while 1.35 gives 1.4s, 0.05 gives 0.1s
    // and 0.04 gives 0.0s. There is no minute form: 3600 stays 3600.0s.
    const Case cases[] = {
        {0, "–"},       {-1, "–"},       {-0.0, "–"},    {NAN, "–"},      {0.5, "0.5s"}, {2, "2.0s"},
        {12, "12.0s"},  {0.05, "0.1s"},  {0.04, "0.0s"}, {1.25, "1.2s"},  {1.35, "1.4s"}, {59.99, "60.0s"},
        {1e-9, "0.0s"}, {3600, "3600.0s"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::seconds_text(c.seconds), c.text) << c.seconds;
}

TEST(LevelBar, ColourAndFill) {
    struct Case {
        float level;
        std::optional<ImU32> colour;
        float fraction;
    };
    // Up to 0.6 the bar takes the timecode colour, above 0.6 up to 0.9 orange, above 0.9 red;
    // zero, negative and NaN give no colour and no fill, and the fill stops at 1, so 1.5 fills the
    // whole bar.
    const Case cases[] = {
        {-0.5f, std::nullopt, 0},         {0, std::nullopt, 0},           {NAN, std::nullopt, 0},
        {0.3f, theme::LIVE_TIMECODE, 0.3f}, {0.6f, theme::LIVE_TIMECODE, 0.6f}, {0.61f, theme::ACCENT_ORANGE, 0.61f},
        {0.9f, theme::ACCENT_ORANGE, 0.9f}, {0.91f, theme::ERROR_RED, 0.91f},   {1.5f, theme::ERROR_RED, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::level_colour(c.level), c.colour) << c.level;
        EXPECT_FLOAT_EQ(ui::level_fraction(c.level), c.fraction) << c.level;
    }
}

TEST(IconButton, LookPerState) {
    const ImU32 accent = theme::ACCENT_ORANGE;
    struct Case {
        bool selected, interactive, hovered;
        std::optional<ImU32> fill;
        ImU32 icon;
    };
    // Selected buttons take the accent fill and the on-accent icon whatever the hover, the fill at
    // half opacity when inactive; unselected ones get the hover fill only when interactive, and an
    // inactive one stays unfilled with a dim icon even under the pointer.
    const Case cases[] = {
        {true, true, false, accent, ui::ON_ACCENT},
        {true, true, true, accent, ui::ON_ACCENT},
        {true, false, false, ui::half_opacity(accent), ui::ON_ACCENT},
        {false, true, true, theme::HOVERED, theme::TEXT},
        {false, true, false, std::nullopt, theme::TEXT_SECONDARY},
        {false, false, true, std::nullopt, theme::DIM},
    };
    for (const Case& c : cases) {
        auto look = ui::icon_look(c.selected, c.interactive, c.hovered, accent);
        EXPECT_EQ(look.fill, c.fill) << c.selected << c.interactive << c.hovered;
        EXPECT_EQ(look.icon, c.icon) << c.selected << c.interactive << c.hovered;
    }
    // Half opacity of #f54a21: premultiplied (123, 37, 17, 128), which ImGui takes as straight
    // alpha: the channels divided back by the alpha.
    EXPECT_EQ(ui::half_opacity(theme::ACCENT_ORANGE), rgba(245, 74, 34, 128));
    // The green accent at half opacity, turned back into straight channels the same way.
    EXPECT_EQ(ui::half_opacity(theme::ACCENT_GREEN), rgba(124, 241, 199, 128));
    // premultiplied takes premultiplied channels and returns straight ones: 19·255/20 = 242.25 →
    // 242, 6·255/20 = 76.5 → 77, 3·255/20 = 38.25 → 38, alpha kept; a zero alpha gives all zeros.
    EXPECT_EQ(theme::premultiplied(19, 6, 3, 20), rgba(242, 77, 38, 20));
    EXPECT_EQ(theme::premultiplied(0, 0, 0, 0), rgba(0, 0, 0, 0));
}

TEST(Switch, ColoursAtBothEndsAndBetween) {
    // The track and knob colours at t = 0 and t = 1 are the off and on colours exactly.
    EXPECT_EQ(ui::switch_track(0), theme::rgb(0x2a2e37));
    EXPECT_EQ(ui::switch_track(1), theme::rgb(0xf54a21));
    EXPECT_EQ(ui::switch_knob(0), theme::rgb(0xaab0bd));
    EXPECT_EQ(ui::switch_knob(1), theme::rgb(0x1a1405));
    // Halfway: each channel (1 − t)·off + t·on + 0.5, truncated.
    EXPECT_EQ(ui::switch_track(0.5f), rgba(144, 60, 44, 255));
    EXPECT_FLOAT_EQ(ui::switch_position(false), 0);
    EXPECT_FLOAT_EQ(ui::switch_position(true), 1);
    // The standard ease-out cubic, 1 − (1 − t)³: at 0.5 that is 1 − 0.125 = 0.875.
    EXPECT_FLOAT_EQ(ui::ease_out_cubic(0.5f), 0.875f);
    // With the track from 100 to 146 the knob's x is 111 at t = 0 and 135 at t = 1, 11 points in
    // from either end.
    EXPECT_FLOAT_EQ(ui::switch_knob_x(100, 146, 0), 111);
    EXPECT_FLOAT_EQ(ui::switch_knob_x(100, 146, 1), 135);
}

TEST(Shapes, ArcPointsRunFromStartToEndWithYDownwards) {
    // The span is split into 24 steps whatever its size, 7.5° each for this half circle: index 0
    // lies at 0° on the right (6, 1), index 12 at 90° above the centre, y being smaller since
    // screen y grows downwards, and index 24 at 180° on the left.
    auto p = ui::arc_points(0, 180, ImVec2(0, 1), 6);
    expect_near(p[0], ImVec2(6, 1), "start");
    expect_near(p[12], ImVec2(0, -5), "top");
    expect_near(p[24], ImVec2(-6, 1), "end");
    // For the full circle the steps are 15°, so index 6 is 90° (straight up) and index 24 comes
    // back to index 0.
    auto full = ui::arc_points(0, 360, ImVec2(10, 10), 8);
    expect_near(full[0], full[24], "a full circle closes");
    expect_near(full[6], ImVec2(10, 2), "90 degrees is up");
}

TEST(Shapes, RedoIsUndoMirroredAndIconsScaleWithTheUnit) {
    const ImVec2 c(100, 50);
    for (float side : {24.0f, 30.0f}) {
        // Icons are laid out on a 36-unit grid; u scales it to the button side, so the 24- and
        // 30-point buttons give u = 2/3 and 5/6, and the stroke width scales too, 1.7u.
        const float u = side / 36;
        auto undo = ui::icon_shapes(ui::Icon::Undo, c, u);
        auto redo = ui::icon_shapes(ui::Icon::Redo, c, u);
        ASSERT_EQ(undo.size(), redo.size());
        for (size_t s = 0; s < undo.size(); ++s) {
            ASSERT_EQ(undo[s].points.size(), redo[s].points.size());
            EXPECT_FLOAT_EQ(undo[s].width, 1.7f * u);
            for (size_t i = 0; i < undo[s].points.size(); ++i) {
                // Redo is undo mirrored about the vertical line through the centre: x offsets
                // change sign, y stays.
                EXPECT_NEAR(undo[s].points[i].x - c.x, -(redo[s].points[i].x - c.x), 1e-3);
                EXPECT_NEAR(undo[s].points[i].y, redo[s].points[i].y, 1e-3);
            }
        }
        // The arc starts at the tail, then runs from the right over the top to the left.
        ASSERT_FALSE(undo.empty());
        // The undo arrow's first shape has 26 points: the tail, then the 25 points of a 24-step
        // arc from the right over the top.
        ASSERT_EQ(undo[0].points.size(), 26u);
        expect_near(undo[0].points[0], ImVec2(c.x + 6 * u, c.y + 7 * u), "tail");
        expect_near(undo[0].points[1], ImVec2(c.x + 6 * u, c.y + u), "arc start");
        expect_near(undo[0].points[13], ImVec2(c.x, c.y - 5 * u), "arc top");
    }
    // At u = 1 the levels icon has five shapes; the fourth bar's first point is 3.75 right of and
    // 9 above the centre.
    auto levels = ui::icon_shapes(ui::Icon::Levels, c, 1);
    ASSERT_EQ(levels.size(), 5u);
    ASSERT_FALSE(levels[3].points.empty());
    expect_near(levels[3].points[0], ImVec2(c.x + 3.75f, c.y - 9), "fourth bar");
    auto log = ui::icon_shapes(ui::Icon::Log, c, 1);
    EXPECT_EQ(log.size(), 6u);
    // The toolbar icon begins with its closed outline, then a filled rectangle with square
    // corners.
    auto toolbar = ui::icon_shapes(ui::Icon::Toolbar, c, 1);
    ASSERT_GE(toolbar.size(), 2u);
    EXPECT_EQ(toolbar[0].kind, ui::Shape::Kind::ClosedPolyline);
    EXPECT_EQ(toolbar[1].kind, ui::Shape::Kind::FilledRect);
    EXPECT_FLOAT_EQ(toolbar[1].rounding, 0);
}

TEST(Shapes, PadlockOpenAndClosed) {
    const ImVec2 c(0, 0);
    // Two of the units are the icon buttons' (24/36 and 30/36); 2 is a larger size.
    for (float u : {2.0f / 3, 5.0f / 6, 2.0f}) {
        auto locked = ui::padlock_shapes(true, c, u);
        auto open = ui::padlock_shapes(false, c, u);
        ASSERT_EQ(locked.size(), 2u);
        ASSERT_EQ(open.size(), 2u);
        // The body's corners are whole points: 2u truncated.
        EXPECT_FLOAT_EQ(locked[0].rounding, std::trunc(2 * u)) << u;
        ASSERT_EQ(locked[0].points.size(), 2u);
        expect_near(locked[0].points[0], ImVec2(-6 * u, -u), "body top left");
        expect_near(locked[0].points[1], ImVec2(6 * u, 8 * u), "body bottom right");
        // The shackle: left foot, 25 arc points, right foot; open it is raised by 3u and its right
        // leg stops short of the body.
        ASSERT_EQ(locked[1].points.size(), 27u);
        ASSERT_EQ(open[1].points.size(), 27u);
        // The shackle's top is its middle point, index 13 of the 27: the arc's 3.6u radius above a
        // centre at −3.5u when closed and −6.5u when open.
        expect_near(locked[1].points[13], ImVec2(0, -3.5f * u - 3.6f * u), "locked top");
        expect_near(open[1].points[13], ImVec2(0, -6.5f * u - 3.6f * u), "open top");
        // Closed, the right leg ends on the body's top edge at −u; open, it stops at −5.5u, above
        // the body.
        expect_near(locked[1].points.back(), ImVec2(3.6f * u, -u), "locked right foot");
        expect_near(open[1].points.back(), ImVec2(3.6f * u, -5.5f * u), "open right end");
        EXPECT_FLOAT_EQ(locked[1].width, 1.8f * u);
    }
    // At both button units 2u is 1.33 and 1.67, which truncate to 1, so the body corners are
    // rounded by one point.
    for (float u : {2.0f / 3, 5.0f / 6}) {
        const auto padlock = ui::padlock_shapes(true, c, u);
        ASSERT_FALSE(padlock.empty()) << u;
        EXPECT_FLOAT_EQ(padlock[0].rounding, 1) << u;
    }
}

TEST(Texts, LaneTagAndSectionGap) {
    // Lane indices are zero-based, the tag texts one-based.
    EXPECT_EQ(ui::lane_tag_text(0), "LTC 1");
    EXPECT_EQ(ui::lane_tag_text(1), "LTC 2");
    // The first section has no gap above it; every later one gets 8.
    EXPECT_FLOAT_EQ(ui::section_gap(true), 0);
    EXPECT_FLOAT_EQ(ui::section_gap(false), 8);
}

// ---- Through the harness ----

TEST(WidgetsDrawn, ASwitchFlipsOnAClickAnywhereOnIt) {
    // The switch answers clicks anywhere in at least 46×22 from the cursor: its top left, middle
    // and bottom right each flip it, three flips leaving it on, while x + 47 lies outside and
    // changes nothing.
    Harness h;
    bool on = false;
    int changes = 0;
    ImVec2 at;
    h.frame([&] {
        at = ImGui::GetCursorScreenPos();
        if (ui::toggle_switch("auto", on).changed) ++changes;
    });
    const ImVec2 points[] = {ImVec2(at.x + 1, at.y + 1), ImVec2(at.x + 23, at.y + 11), ImVec2(at.x + 45, at.y + 21)};
    for (ImVec2 p : points) h.click(p);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(on);
    h.click(ImVec2(at.x + 47, at.y + 11));  // beside it
    EXPECT_EQ(changes, 3);
}

TEST(WidgetsDrawn, AnIconButtonFiresOncePerClickAndNotWhenInactive) {
    // The padlock button is 24 points square, so (12, 12) and (2, 22) both hit it; the inactive
    // undo button, 30 square, is hit at (15, 15) yet never reports a click.
    Harness h;
    int fired = 0, fired_inactive = 0;
    bool locked = false, hovered_inactive = false;
    ImVec2 a, b;
    h.frame([&] {
        a = ImGui::GetCursorScreenPos();
        // The cue row's padlock: selected while locked, a click flips it.
        if (ui::icon_button("lock", locked ? ui::Icon::LockClosed : ui::Icon::LockOpen, locked, theme::ACCENT_ORANGE,
                            true, 24)
                .clicked) {
            ++fired;
            locked = !locked;
        }
        b = ImGui::GetCursorScreenPos();
        auto r = ui::icon_button("undo", ui::Icon::Undo, false, theme::ACCENT_GREEN, false, 30);
        if (r.clicked) ++fired_inactive;
        hovered_inactive = r.hovered;
    });
    h.click(ImVec2(a.x + 12, a.y + 12));
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(locked);
    h.frames(3);  // no more without another click
    EXPECT_EQ(fired, 1);
    h.click(ImVec2(a.x + 2, a.y + 22));
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(locked);
    h.click(ImVec2(b.x + 15, b.y + 15));
    EXPECT_EQ(fired_inactive, 0);
    EXPECT_TRUE(hovered_inactive);  // it still senses the pointer, for its tooltip
}

TEST(WidgetsDrawn, TextHelpersDrawTheirTextsInTheirColoursAndSizes) {
    // In English, each helper's text is found by its string and checked for colour and font size;
    // cell_hint draws a dim dash.
    Harness h(i18n::Lang::En);
    h.frame([&] {
        ui::lane_tag(1);
        ui::field_caption("Input device");
        ui::setting_hint("Sent when LTC stops");
        ui::modal_heading("Delete this cue?");
        ui::cell_hint();
        ui::wrapped_label("A label that wraps");
        ui::text("00:00:01:00", theme::LIVE_TIMECODE, 40, theme::Family::Timecode);
    });
    struct Expect {
        const char* text;
        ImU32 colour;
        float size;
    };
    const Expect expected[] = {
        {"LTC 2", theme::ACCENT_GREEN, 14},       {"Input device", theme::TEXT_SECONDARY, 12.5f},
        {"Sent when LTC stops", theme::TEXT_SECONDARY, 12}, {"Delete this cue?", theme::STRONG, 18},
        {"–", theme::DIM, 14},                    {"A label that wraps", theme::TEXT, 13},
        {"00:00:01:00", theme::LIVE_TIMECODE, 40},
    };
    for (const Expect& e : expected) {
        auto t = h.find(e.text);
        ASSERT_TRUE(t) << e.text << "\n" << h.all_text();
        EXPECT_EQ(t->colour, e.colour) << e.text;
        EXPECT_NEAR(t->size, e.size, 0.01) << e.text;
    }
    // The heading leaves 8 points more than the item spacing below it.
    auto heading = h.find("Delete this cue?");
    auto dash = h.find("–");
    EXPECT_GT(dash->rect.min.y - heading->rect.max.y, 16);
    // Every glyph of the texts drawn was found in the loaded fonts.
    EXPECT_TRUE(h.missing_glyphs().empty());
}

TEST(WidgetsDrawn, SlotsKeepTheirBoxesAndCentreTheirText) {
    // lane_tag takes 46 points and each label_slot 264, the same when its text is empty; SameLine
    // adds the item spacing after each, and the slot's text has its middle 15 points below the
    // top, within 3.
    Harness h(i18n::Lang::En);
    ImVec2 before, after_tag, after_slot, after_empty;
    h.frame([&] {
        before = ImGui::GetCursorScreenPos();
        ui::lane_tag(0);
        ImGui::SameLine();
        after_tag = ImGui::GetCursorScreenPos();
        ui::label_slot("Built-in Microphone");
        ImGui::SameLine();
        after_slot = ImGui::GetCursorScreenPos();
        ui::label_slot("");
        ImGui::SameLine();
        after_empty = ImGui::GetCursorScreenPos();
    });
    const float spacing = theme::ITEM_SPACING.x;
    EXPECT_FLOAT_EQ(after_tag.x - before.x, 46 + spacing);
    EXPECT_FLOAT_EQ(after_slot.x - after_tag.x, 264 + spacing);
    EXPECT_FLOAT_EQ(after_empty.x - after_slot.x, 264 + spacing);
    auto text = h.find("Built-in Microphone");
    ASSERT_TRUE(text);
    const float middle = (text->rect.min.y + text->rect.max.y) / 2;
    EXPECT_NEAR(middle, before.y + 15, 3);
}

TEST(WidgetsDrawn, ButtonsAreTheInteractionHeightAndSectionRowsFillTwoCells) {
    // The button is as high as INTERACT_HEIGHT and click_text finds and clicks it by its text;
    // each settings section puts its title, in green, in the first column and its text, in the
    // secondary colour, in the second, on the same row within 3 points.
    Harness h(i18n::Lang::En);
    int saved = 0;
    float height = 0;
    h.frame([&] {
        if (ui::button("Save")) ++saved;
        height = ImGui::GetItemRectSize().y;
        if (ImGui::BeginTable("settings", 2)) {
            ui::settings_section("Triggering", "When cues fire", true);
            ui::settings_section("Show log", "Where the log goes", false);
            ImGui::EndTable();
        }
    });
    EXPECT_FLOAT_EQ(height, theme::INTERACT_HEIGHT);
    ASSERT_TRUE(h.click_text("Save"));
    EXPECT_EQ(saved, 1);
    auto first = h.find("Triggering"), first_text = h.find("When cues fire");
    auto second = h.find("Show log"), second_text = h.find("Where the log goes");
    ASSERT_TRUE(first && first_text && second && second_text) << h.all_text();
    EXPECT_EQ(first->colour, theme::ACCENT_GREEN);
    EXPECT_EQ(first_text->colour, theme::TEXT_SECONDARY);
    EXPECT_GT(first_text->rect.min.x, first->rect.max.x);  // the second column
    EXPECT_NEAR(first->rect.min.y, first_text->rect.min.y, 3);
    EXPECT_NEAR(second->rect.min.y, second_text->rect.min.y, 3);
}

// The harness's own input helpers, as the panel tests will use them.
TEST(HarnessInput, KeysDragsAndDoubleClicks) {
    // Ctrl+A selects "cue" so typing replaces it, and with EnterReturnsTrue the Enter reports
    // once; the drag's mouse deltas add up to its 100×50 move, the double click is seen once by
    // the hovered pad, and Ctrl+Z reaches the frame code as a pressed key.
    Harness h(i18n::Lang::En);
    std::string value = "cue";
    int entered = 0, double_clicks = 0, undo = 0;
    ImVec2 field, pad;
    ImVec2 dragged(0, 0);
    h.frame([&] {
        field = ImGui::GetCursorScreenPos();
        if (ui::input_text("##label", value, ImGuiInputTextFlags_EnterReturnsTrue)) ++entered;
        pad = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("pad", ImVec2(200, 100));
        if (ImGui::IsItemActive()) {
            dragged.x += ImGui::GetIO().MouseDelta.x;
            dragged.y += ImGui::GetIO().MouseDelta.y;
        }
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) ++double_clicks;
        if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Z))) ++undo;
    });
    h.click(ImVec2(field.x + 30, field.y + 10));
    h.key(ImGuiKey_A, ui_test::Ctrl);  // select all, then typing replaces it
    h.type("Intro");
    h.key(ImGuiKey_Enter);
    EXPECT_EQ(value, "Intro");
    EXPECT_EQ(entered, 1);
    h.drag(ImVec2(pad.x + 10, pad.y + 10), ImVec2(pad.x + 110, pad.y + 60));
    EXPECT_FLOAT_EQ(dragged.x, 100);
    EXPECT_FLOAT_EQ(dragged.y, 50);
    h.double_click(ImVec2(pad.x + 50, pad.y + 50));
    EXPECT_EQ(double_clicks, 1);
    h.key(ImGuiKey_Z, ui_test::Ctrl);
    EXPECT_EQ(undo, 1);
    // The texts drawn are read back with their places: the field shows what was typed.
    auto shown = h.find("Intro");
    ASSERT_TRUE(shown) << h.all_text();
    EXPECT_GT(shown->rect.min.x, field.x);
    EXPECT_LT(shown->rect.max.y, field.y + theme::INTERACT_HEIGHT);
}

// A number field: a single click types into it, a drag changes it, and what is typed is kept within
// its range, whether the range lies above zero or around it; a stored value outside the range is
// shown as it is and kept until the field is edited.
TEST(WidgetsDrawn, NumberFieldsTypeAfterOneClickDragAndKeepTheirRange) {
    // The closure reads lo, hi and value by reference, so each case's range and start apply from
    // the next frame drawn.
    Harness h(i18n::Lang::En);
    int64_t value = 0;
    int changes = 0;
    int64_t lo = 1, hi = 999;
    h.frame([&] {
        ImGui::SetNextItemWidth(120);
        if (ui::drag_number("##n", value, lo, hi, 0.5f, "n %lld")) ++changes;
    });
    struct Case {
        int64_t lo, hi, before;
        const char* typed;
        int64_t kept;
    };
    // Typed values below lo give lo (including "-0" and "0"), above hi give hi, numbers too large
    // for 64 bits go to the nearer end (999, 10), and text that is no number keeps the old value;
    // changes counts 1 only when the kept value differs from the one before.
    const Case cases[] = {
        {1, 999, 5, "-5", 1},     {1, 999, 5, "-0", 1},           {1, 999, 5, "0", 1},
        {1, 999, 5, "1000", 999}, {1, 999, 5, "99999999999", 999}, {1, 999, 5, "abc", 5},
        {1, 999, 5, "42", 42},    {-10, 10, 0, "-5", -5},          {-10, 10, 0, "-11", -10},
        {-10, 10, 0, "99999999999999999999", 10},
    };
    for (const Case& c : cases) {
        lo = c.lo;
        hi = c.hi;
        value = c.before;
        changes = 0;
        h.frames(30);  // no double click
        // last_item is the field drawn in the latest frame; the 30 idle frames before it keep this
        // click from pairing with the last case's into a double click.
        h.click(h.last_item().center());
        h.key(ImGuiKey_A, ui_test::Ctrl);
        h.type(c.typed);
        h.key(ImGuiKey_Enter);
        EXPECT_EQ(value, c.kept) << c.typed << " in " << c.lo << "…" << c.hi;
        EXPECT_EQ(changes, c.kept != c.before ? 1 : 0) << c.typed;
    }

    // Dragged: half a unit a point, stopping at the range's ends.
    lo = 1;
    hi = 999;
    value = 5;
    h.frames(30);
    const ImVec2 at = h.last_item().center();
    // At half a unit a point, 20 points right adds 10 (5 → 15); 200 points left would give 15 −
    // 100 = −85 but stops at lo = 1.
    h.drag(at, ImVec2(at.x + 20, at.y));
    EXPECT_EQ(value, 15);
    h.frames(30);
    h.drag(at, ImVec2(at.x - 200, at.y));
    EXPECT_EQ(value, 1);

    // Drawn many frames, a value outside the range stays.
    value = 0;
    changes = 0;
    h.frames(10);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(h.has("n 0"));
    EXPECT_EQ(changes, 0);
}
