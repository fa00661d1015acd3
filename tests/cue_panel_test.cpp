// The cue list panel: its decisions as plain functions (row states, colours, the editors' limits,
// deck texts, undo keys), the record's application of the table's events, and the panel drawn in
// the headless harness with the record behind it, a tap on the worker's channel in place of the
// worker.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app.h"
#include "app_fakes.h"
#include "fixtures.h"
#include "fsutil.h"
#include "model_json.h"
#include "quit_guard.h"
#include "ui/cue_list.h"
#include "ui/deck_picker.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::CueEdit;
using app::RowEvent;
using model::Action;
using model::Cue;

namespace {

const bool scratch_home = [] {
    const std::string home = fixtures::use_scratch_home("brellox-cues-home");
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    return true;
}();

Cue cue(const char* time, const char* label = "", const char* id = nullptr) {
    Cue c = Cue::defaults();
    c.time = time;
    c.label = label;
    if (id) c.id = id;
    return c;
}

std::vector<std::string> labels_of(const std::vector<Cue>& cues) {
    std::vector<std::string> out;
    for (const auto& c : cues) out.push_back(c.label);
    return out;
}

worker::Shared receiving(tc::Tc ltc1, std::optional<tc::Tc> ltc2 = std::nullopt) {
    worker::Shared s;
    s.lanes[0].tc = ltc1;
    s.lanes[0].fps = 25;
    s.lanes[0].state = worker::LtcState::Live;
    if (ltc2) {
        s.lanes[1].tc = *ltc2;
        s.lanes[1].fps = 25;
        s.lanes[1].state = worker::LtcState::Live;
    }
    return s;
}

using fakes::FakeGui;
using fakes::NoAudio;
using fakes::WorkerTap;

std::vector<std::string> logs(std::vector<worker::Cmd::Log> lines) {
    std::vector<std::string> out;
    for (auto& l : lines) out.push_back(l.text);
    return out;
}

// The record behind the panel, on a settings file of its own.
class Record : public ::testing::Test {
protected:
    void TearDown() override {
        tap.reset();
        app.reset();
        quit_guard::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
    }
    void start(model::Settings s, i18n::Lang lang = i18n::Lang::En) {
        s.lang = i18n::code(lang);
        auto text = model_json::to_text(s);
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(fsutil::write_file(dir.path / "settings.json", *text).ok());
        app::Args args;
        args.settings = (dir.path / "settings.json").string();
        app = app::App::create(gui, std::move(args), [this] { return clock; }, &audio);
        tap.emplace(*app);
        app->settings_dirty_at.reset();
    }
    const Cue& by_label(const std::string& label) const {
        for (const auto& c : app->settings.cues)
            if (c.label == label) return c;
        ADD_FAILURE() << "no cue " << label;
        return app->settings.cues.front();
    }

    fixtures::TempDir dir{"brellox-cues"};
    FakeGui gui;
    NoAudio audio;
    app::Instant clock = app::Instant{} + 100s;
    std::unique_ptr<app::App> app;
    std::optional<WorkerTap> tap;
};

}  // namespace

// ============================================================================================
// Plain decisions
// ============================================================================================

TEST(RowState, PlayingPassedSkippedAndDimming) {
    ui::TableInputs in;
    in.lanes[0].key = ui::time_key(tc::Tc{0, 0, 10, 0});  // LTC 1 at 00:00:10:00, LTC 2 silent
    struct Case {
        const char* name;
        Cue c;
        bool any_playing;
        bool playing;
        bool passed;
        float opacity;
    };
    Cue at5 = cue("00:00:05:00", "", "a5");
    Cue at5_ltc2 = at5;
    at5_ltc2.ltc = 2;
    Cue at10 = cue("00:00:10:00", "", "a10");
    Cue at20 = cue("00:00:20:00", "", "a20");
    Cue bad = cue("soon", "", "bad");
    Cue skipped = at20;
    skipped.skip = true;
    Cue skipped_passed = at5;
    skipped_passed.skip = true;
    Cue zero_lane = at5;
    zero_lane.ltc = 0;  // reads as LTC 1
    const Case cases[] = {
        {"passed on its lane", at5, false, false, true, 0.3f},
        {"at the current time counts as passed", at10, false, false, true, 0.3f},
        {"LTC 2 without timecode", at5_ltc2, false, false, false, 1.0f},
        {"still to come", at20, false, false, false, 1.0f},
        {"others playing", at20, true, false, false, 0.85f},
        {"a time that does not parse never passes", bad, false, false, false, 1.0f},
        {"skipped", skipped, false, false, false, 0.4f},
        {"skipped while others play", skipped, true, false, false, 0.85f * 0.4f},
        {"skipped and passed", skipped_passed, true, false, true, 0.3f * 0.4f},
        {"ltc 0 follows LTC 1", zero_lane, false, false, true, 0.3f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        in.any_playing = k.any_playing;
        auto st = ui::row_state(k.c, in, {});
        EXPECT_EQ(st.passed, k.passed);
        EXPECT_FALSE(st.playing);
        EXPECT_FLOAT_EQ(st.opacity, k.opacity);
        EXPECT_EQ(st.border, ui::TRANSPARENT);
    }

    // A playing cue: passed is ignored, orange fill and border, full strength.
    in.any_playing = true;
    const std::vector<std::string> playing = {"a5"};
    auto st = ui::row_state(at5, in, playing);
    EXPECT_TRUE(st.playing);
    EXPECT_FALSE(st.passed);
    EXPECT_FLOAT_EQ(st.opacity, 1.0f);
    EXPECT_EQ(st.fill, theme::premultiplied(50, 15, 7, 52));
    EXPECT_EQ(st.border, theme::ACCENT_ORANGE);
}

TEST(RowState, EditableOnlyWithoutShowLockAndRowLock) {
    ui::TableInputs in;
    Cue c = cue("00:00:01:00");
    EXPECT_TRUE(ui::row_state(c, in, {}).editable);
    c.locked = true;
    EXPECT_FALSE(ui::row_state(c, in, {}).editable);
    c.locked = false;
    in.locked = true;
    EXPECT_FALSE(ui::row_state(c, in, {}).editable);
}

TEST(GroupColours, TableTintAndNone) {
    const uint32_t rgb[] = {0xf87171, 0xfb923c, 0xfacc15, 0x4ade80, 0x22d3ee, 0x60a5fa, 0xa78bfa, 0xf472b6};
    for (uint8_t i = 1; i <= 8; ++i) EXPECT_EQ(ui::group_colour(i), theme::rgb(rgb[i - 1])) << int(i);
    for (uint8_t none : {0, 9, 200}) EXPECT_FALSE(ui::group_colour(none)) << int(none);
    // Each premultiplied channel times 0.1, rounded: red (248, 113, 113, 255) → (25, 11, 11, 26).
    EXPECT_EQ(ui::group_fill(theme::rgb(0xf87171)), theme::premultiplied(25, 11, 11, 26));

    ui::TableInputs in;
    Cue c = cue("00:00:01:00", "", "g");
    c.color = 6;
    auto st = ui::row_state(c, in, {});
    EXPECT_EQ(st.group, theme::rgb(0x60a5fa));
    EXPECT_EQ(st.fill, ui::group_fill(theme::rgb(0x60a5fa)));
    c.color = 0;  // "No group": no tint, strip or dot
    st = ui::row_state(c, in, {});
    EXPECT_FALSE(st.group);
    EXPECT_FALSE(st.fill);
    EXPECT_EQ(ui::colour_face(0).text, std::string("○"));
    EXPECT_EQ(ui::colour_face(0).colour, theme::DIM);
    EXPECT_EQ(ui::colour_face(3).text, std::string("●"));
    EXPECT_EQ(ui::colour_face(3).colour, theme::rgb(0xfacc15));
}

TEST(Cells, TimecodeLaneToggleAndFireButton) {
    i18n::set_lang(i18n::Lang::En);
    EXPECT_EQ(ui::time_colour("00:00:05:00", false), theme::TEXT);
    EXPECT_EQ(ui::time_colour("00:00:05:00", true), theme::ACCENT_ORANGE);
    EXPECT_EQ(ui::time_colour("00:00:5", true), theme::ERROR_RED);
    EXPECT_EQ(ui::time_commit("  01:00:00:00 ", "00:00:00:00"), "01:00:00:00");
    EXPECT_EQ(ui::time_commit(" 00:00:00:00\t", "00:00:00:00"), std::nullopt);  // unchanged once trimmed
    EXPECT_EQ(ui::time_commit("later", "00:00:00:00"), "later");  // stored as typed; sorts last

    struct Lane {
        uint8_t ltc;
        bool ltc2_on;
        const char* text;
        ImU32 colour;
        uint8_t next;
        const char* tip_start;
    };
    const Lane lanes[] = {
        {1, true, "1", theme::TEXT_SECONDARY, 2, "Follows the first LTC"},
        {0, false, "1", theme::TEXT_SECONDARY, 2, "Follows the first LTC"},
        {2, true, "2", theme::ACCENT_GREEN, 1, "Follows the second LTC"},
        {2, false, "2", theme::ACCENT_ORANGE, 1, "Follows LTC 2, but the second LTC input is off"},
    };
    for (const Lane& l : lanes) {
        auto t = ui::lane_toggle(l.ltc, l.ltc2_on);
        EXPECT_STREQ(t.text, l.text);
        EXPECT_EQ(t.colour, l.colour);
        EXPECT_EQ(t.next, l.next);
        EXPECT_EQ(std::string(t.tooltip).rfind(l.tip_start, 0), 0u) << t.tooltip;
    }
    EXPECT_TRUE(ui::lane_column_shown(true, {}));
    std::vector<Cue> cues = {cue("00:00:01:00")};
    EXPECT_FALSE(ui::lane_column_shown(false, cues));
    cues[0].ltc = 2;
    EXPECT_TRUE(ui::lane_column_shown(false, cues));

    EXPECT_EQ(ui::fire_look(true, false).circle, theme::ACCENT_ORANGE);
    EXPECT_FLOAT_EQ(ui::fire_look(true, false).size, 5.5f);
    EXPECT_EQ(ui::fire_look(false, true).circle, theme::HOVERED);
    EXPECT_FALSE(ui::fire_look(false, false).circle);
    EXPECT_EQ(ui::fire_look(false, false).triangle, theme::TEXT_SECONDARY);
    EXPECT_STREQ(ui::fire_tooltip(true, true), "Playing. Click to fire again");
    EXPECT_STREQ(ui::fire_tooltip(false, true), "Double-click to fire this cue");
    EXPECT_STREQ(ui::fire_tooltip(false, false), "Fire this cue");
    EXPECT_TRUE(ui::fires(false, true, false));
    EXPECT_FALSE(ui::fires(true, true, false));  // under the show lock one click is not enough
    EXPECT_TRUE(ui::fires(true, false, true));
    i18n::set_lang(i18n::Lang::ZhHant);
}

TEST(Cells, NumberCellsAndHoldByAction) {
    struct Row {
        Action a;
        bool layer, column;
    };
    for (Row r : {Row{Action::Column, false, true}, Row{Action::Clip, true, true}, Row{Action::ClearLayer, true, false},
                  Row{Action::Clear, false, false}}) {
        EXPECT_EQ(ui::layer_used(r.a), r.layer) << int(r.a);
        EXPECT_EQ(ui::column_used(r.a), r.column) << int(r.a);
    }
    i18n::set_lang(i18n::Lang::En);
    EXPECT_STREQ(ui::column_hint(Action::Column), "Column number");
    EXPECT_STREQ(ui::column_hint(Action::Clip), "Clip slot in this layer");
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(ui::hold_look(true).fill, theme::ACCENT_GREEN);
    EXPECT_EQ(ui::hold_look(true).text, theme::rgb(0x0b1f18));
    EXPECT_EQ(ui::hold_look(false).border, theme::SEPARATOR);
    EXPECT_FALSE(ui::hold_look(false).fill);
}

TEST(EndTimes, CellKindCountdownAndField) {
    ui::TableInputs in;
    in.lanes[0] = {ui::time_key(tc::Tc{0, 1, 0, 0}), 25};
    Cue column = cue("00:00:30:00");
    Cue clip = column;
    clip.action = Action::Clip;
    Cue clear = column;
    clear.action = Action::ClearLayer;
    EXPECT_EQ(ui::ends_cell(column, false, in), ui::EndsCell::Dash);  // a column without ends
    EXPECT_EQ(ui::ends_cell(clip, false, in), ui::EndsCell::Field);
    EXPECT_EQ(ui::ends_cell(clear, false, in), ui::EndsCell::Dash);
    column.ends = {{1, "00:02:05:00"}, {2, "00:01:30:00"}};
    EXPECT_EQ(ui::ends_cell(column, false, in), ui::EndsCell::Summary);
    EXPECT_EQ(ui::ends_cell(column, true, in), ui::EndsCell::Countdown);
    Cue lane2 = column;
    lane2.ltc = 2;  // LTC 2 has no timecode: the summary returns
    EXPECT_EQ(ui::ends_cell(lane2, true, in), ui::EndsCell::Summary);
    Cue unparsable = column;
    unparsable.ends = {{1, "soon"}};
    EXPECT_EQ(ui::ends_cell(unparsable, true, in), ui::EndsCell::Summary);

    // The latest end counts; the rest is rounded up to whole seconds.
    EXPECT_EQ(ui::countdown_text(column.ends, in.lanes[0]), "-1:05");
    EXPECT_EQ(ui::countdown_text({{1, "00:01:00:01"}}, in.lanes[0]), "-0:01");  // 1/25 s left
    EXPECT_EQ(ui::countdown_text({{1, "00:00:59:00"}}, in.lanes[0]), "-0:00");  // already past
    EXPECT_EQ(ui::countdown_text({{1, "bad"}}, in.lanes[0]), std::nullopt);
    EXPECT_EQ(ui::countdown_text({{1, "01:16:00:00"}}, in.lanes[0]), "-75:00");
    EXPECT_DOUBLE_EQ(ui::key_seconds(ui::time_key(tc::Tc{0, 0, 1, 12}), 24), 1.5);
    EXPECT_DOUBLE_EQ(ui::key_seconds(ui::time_key(tc::Tc{0, 0, 1, 1}), 0), 2.0);  // a rate of 0 counts as 1

    // A clip cue edits the end of its own layer; layer 0 edits layer 1.
    clip.layer = 3;
    clip.ends = {{1, "00:00:40:00"}, {3, "  "}, {3, "00:00:50:00"}};
    EXPECT_EQ(ui::end_layer(clip), 3u);
    EXPECT_EQ(ui::end_value(clip), "");  // the first of layer 3 is blank
    clip.ends = {{1, "00:00:40:00"}, {3, "00:00:45:00"}, {3, "00:00:50:00"}};
    EXPECT_EQ(ui::end_value(clip), "00:00:45:00");
    clip.layer = 0;
    EXPECT_EQ(ui::end_layer(clip), 1u);
    EXPECT_EQ(ui::end_value(clip), "00:00:40:00");

    EXPECT_EQ(ui::end_colour(""), theme::TEXT_SECONDARY);
    EXPECT_EQ(ui::end_colour(" 00:00:01:00 "), theme::TEXT_SECONDARY);
    EXPECT_EQ(ui::end_colour("00:00:61:00"), theme::ERROR_RED);
    EXPECT_EQ(ui::end_commit(" 00:01:00:00 ", ""), "00:01:00:00");
    EXPECT_EQ(ui::end_commit("00:01:00:00", "00:01:00:00"), std::nullopt);
    EXPECT_EQ(ui::end_commit("  ", "00:01:00:00"), "");  // emptied: the layer's ends go

    i18n::set_lang(i18n::Lang::En);
    EXPECT_EQ(ui::ends_summary({}), "No end times set");
    EXPECT_EQ(ui::ends_summary({{2, "00:01:00:00"}, {1, "bad"}}),
              "Each layer is cleared at its end:\nLayer 2 ends 00:01:00:00\nLayer 1 ends bad");
    i18n::set_lang(i18n::Lang::ZhHant);
}

TEST(EndTimes, AnEditReplacesTheEndsOfItsLayerOnly) {
    Cue c = cue("00:00:10:00");
    c.action = Action::Clip;
    c.layer = 3;
    c.ends = {{3, "00:00:20:00"}, {1, "00:00:30:00"}, {3, "00:00:25:00"}, {2, "00:00:40:00"}};
    EXPECT_TRUE(app::apply_edit(c, CueEdit::End{3, "00:01:00:00"}));
    EXPECT_EQ(c.ends, (std::vector<model::LayerEnd>{{1, "00:00:30:00"}, {2, "00:00:40:00"}, {3, "00:01:00:00"}}));
    EXPECT_FALSE(app::apply_edit(c, CueEdit::End{3, "00:01:00:00"}));
    EXPECT_TRUE(app::apply_edit(c, CueEdit::End{3, ""}));
    ASSERT_EQ(c.ends, (std::vector<model::LayerEnd>{{1, "00:00:30:00"}, {2, "00:00:40:00"}}));
    EXPECT_TRUE(app::apply_edit(c, CueEdit::End{3, "later"}));  // kept as typed
    ASSERT_EQ(c.ends.size(), 3u);
    EXPECT_EQ(c.ends.back().time, "later");
}

TEST(Fades, RulesLimitsAndTexts) {
    Cue column = cue("00:00:01:00");
    Cue clip = column;
    clip.action = Action::Clip;
    struct Case {
        Cue c;
        bool has_ends;
        std::optional<ui::FadeRule> want;
    };
    Cue clear_layer = column, clear = column;
    clear_layer.action = Action::ClearLayer;
    clear.action = Action::Clear;
    const Case cases[] = {
        {column, false, ui::FadeRule{false, false}},
        {column, true, ui::FadeRule{true, true}},
        {clip, false, ui::FadeRule{true, false}},
        {clip, true, ui::FadeRule{true, true}},
        {clear_layer, true, std::nullopt},
        {clear, false, std::nullopt},
    };
    for (Case k : cases) {
        if (k.has_ends) k.c.ends = {{1, "00:00:09:00"}};
        auto rule = ui::fade_rule(k.c);
        ASSERT_EQ(rule.has_value(), k.want.has_value()) << int(k.c.action);
        if (rule) {
            EXPECT_EQ(rule->in, k.want->in) << int(k.c.action) << k.has_ends;
            EXPECT_EQ(rule->out, k.want->out) << int(k.c.action) << k.has_ends;
        }
    }
    EXPECT_FLOAT_EQ(ui::clamp_fade(-1), 0);
    EXPECT_FLOAT_EQ(ui::clamp_fade(12.5f), 10);
    EXPECT_FLOAT_EQ(ui::clamp_fade(2.25f), 2.25f);
    EXPECT_FLOAT_EQ(ui::clamp_fade(std::nanf("")), 0);
    i18n::set_lang(i18n::Lang::En);
    EXPECT_STREQ(ui::fade_tooltip(0, false), "A column needs end times before it can fade in");
    EXPECT_STREQ(ui::fade_tooltip(1, false), "Needs an end time to fade out");
    EXPECT_STREQ(ui::fade_tooltip(1, true), "Fade-out seconds: 0 = cut. Right-click to reset");
    i18n::set_lang(i18n::Lang::ZhHant);

    // "Both → 0" from the fade-out field resets both under the fade-out key and closes the step.
    clip.fadeIn = 1.5f;
    clip.fadeOut = 2;
    CueEdit both = CueEdit::Fades{1, 0.0f, 0.0f, true};
    EXPECT_TRUE(app::apply_edit(clip, both));
    EXPECT_FLOAT_EQ(clip.fadeIn, 0);
    EXPECT_FLOAT_EQ(clip.fadeOut, 0);
    EXPECT_EQ(app::undo_key(both, "x"), "fade1:x");
    EXPECT_TRUE(app::edit_ends_merge(both));
    EXPECT_FALSE(app::edit_ends_merge(CueEdit::Fades{0, 1.0f, std::nullopt, false}));  // a drag step
}

TEST(Edits, UndoKeysAndWhichCloseTheirStep) {
    struct Case {
        CueEdit edit;
        const char* key;
        bool ends_merge;
        bool sorts;
    };
    const Case cases[] = {
        {CueEdit::Number{"3"}, "num:id", false, false},
        {CueEdit::Time{"00:00:01:00"}, "time:id", true, true},
        {CueEdit::Lane{2}, "ltc:id", true, false},
        {CueEdit::Colour{4}, "color:id", true, false},
        {CueEdit::Act{Action::Clip}, "act:id", false, false},
        {CueEdit::Deck{3, "Intro"}, "deck:id", false, false},
        {CueEdit::Layer{2}, "layer:id", false, false},
        {CueEdit::Column{5}, "col:id", false, false},
        {CueEdit::End{1, "00:00:09:00"}, "end:id", true, false},
        {CueEdit::Fades{0, 1.0f, std::nullopt, false}, "fade0:id", false, false},
        {CueEdit::Hold{true}, "hold:id", true, false},
        {CueEdit::Label{"Intro"}, "label:id", false, false},
        {CueEdit::Skip{true}, "skip:id", true, false},
        {CueEdit::Lock{true}, "lock:id", true, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(app::undo_key(k.edit, "id"), k.key);
        EXPECT_EQ(app::edit_ends_merge(k.edit), k.ends_merge) << k.key;
        EXPECT_EQ(app::edit_sorts(k.edit), k.sorts) << k.key;
        Cue c = cue("00:00:00:00");
        EXPECT_TRUE(app::apply_edit(c, k.edit)) << k.key;
        EXPECT_FALSE(app::apply_edit(c, k.edit)) << k.key << ": twice changes nothing more";
    }
    // A deck picked by name sets number and name together.
    Cue c = cue("00:00:00:00");
    ASSERT_TRUE(app::apply_edit(c, CueEdit::Deck{3, "Intro"}));
    EXPECT_EQ(c.deck, 3u);
    EXPECT_EQ(c.deckName, "Intro");
}

TEST(AddCue, CopiesTheLastCue) {
    Cue only = cue("00:00:00:00");
    auto fresh = app::cue_to_add({}, "00:00:00:00");
    EXPECT_EQ(fresh.deck, 1u);
    EXPECT_EQ(fresh.layer, 1u);
    EXPECT_EQ(fresh.column, 1u);
    EXPECT_EQ(fresh.action, Action::Column);
    EXPECT_FALSE(fresh.id.empty());

    Cue last = cue("00:01:00:00", "Finale");
    last.action = Action::Clear;
    last.deck = 4;
    last.deckName = "Main";
    last.layer = 3;
    last.hold = true;
    last.column = 7;
    last.color = 2;
    last.skip = true;
    last.locked = true;
    last.ltc = 2;
    last.num = "12";
    last.fadeIn = 1;
    last.ends = {{3, "00:02:00:00"}};
    auto added = app::cue_to_add({only, last}, "01:02:03;04");
    EXPECT_EQ(added.time, "01:02:03;04");
    EXPECT_EQ(added.action, Action::Column);  // clear everything becomes play column
    EXPECT_EQ(added.deck, 4u);
    EXPECT_EQ(added.deckName, "Main");
    EXPECT_EQ(added.layer, 3u);
    EXPECT_TRUE(added.hold);
    EXPECT_EQ(added.column, 8u);
    EXPECT_EQ(added.color, 0);
    EXPECT_FALSE(added.skip);
    EXPECT_FALSE(added.locked);
    EXPECT_EQ(added.ltc, 1);
    EXPECT_EQ(added.num, "");
    EXPECT_EQ(added.label, "");
    EXPECT_FLOAT_EQ(added.fadeIn, 0);
    EXPECT_TRUE(added.ends.empty());
    EXPECT_NE(added.id, last.id);
    last.action = Action::Clip;
    EXPECT_EQ(app::cue_to_add({last}, "x").action, Action::Clip);

    EXPECT_EQ(app::timecode_text(tc::Tc{1, 2, 3, 4}, true), "01:02:03;04");
    EXPECT_EQ(app::timecode_text(tc::Tc{1, 2, 3, 4}, false), "01:02:03:04");
}

TEST(Toolbar, EnabledStatesAndTheCurrentTimecode) {
    i18n::set_lang(i18n::Lang::En);
    worker::LaneStatus silent;
    worker::LaneStatus live;
    live.tc = tc::Tc{0, 59, 59, 29};
    live.drop_frame = true;
    auto t = ui::toolbar(false, true, false, live);
    EXPECT_TRUE(t.undo && !t.redo && t.now && t.blank && t.arena && t.import && t.export_);
    EXPECT_EQ(t.now_text, "00:59:59;29");
    t = ui::toolbar(false, false, false, silent);  // only LTC 1 counts
    EXPECT_FALSE(t.now);
    EXPECT_STREQ(t.now_tip, "Available once listening and timecode is coming in");
    t = ui::toolbar(true, true, true, live);  // the show lock: only Export stays
    EXPECT_FALSE(t.undo || t.redo || t.now || t.blank || t.arena || t.import);
    EXPECT_TRUE(t.export_);
    EXPECT_STREQ(t.now_tip, "Show lock on");
    i18n::set_lang(i18n::Lang::ZhHant);
}

TEST(Layout, ColumnsNoteWidthAndNaturalWidth) {
    auto l = ui::row_layout(1400, false);
    EXPECT_FLOAT_EQ(l.x[size_t(ui::Col::Number)], 28 + 6);
    EXPECT_FLOAT_EQ(l.x[size_t(ui::Col::Time)], 28 + 6 + 44 + 6 + 30 + 6);
    // Without the LTC column the action follows the use-current-timecode cell directly.
    EXPECT_FLOAT_EQ(l.x[size_t(ui::Col::Action)], l.x[size_t(ui::Col::UseNow)] + 32 + 6);
    auto with_lane = ui::row_layout(1400, true);
    EXPECT_FLOAT_EQ(with_lane.x[size_t(ui::Col::Action)], l.x[size_t(ui::Col::Action)] + 36 + 6);
    const float note_x = l.x[size_t(ui::Col::Note)];
    EXPECT_FLOAT_EQ(note_x, 876 + 12 * 6);  // twelve fixed cells before it
    EXPECT_FLOAT_EQ(l.note_width, 1400 - note_x - 118);
    // Skip, lock and delete follow the note; 118 leaves 10 after the delete button.
    EXPECT_FLOAT_EQ(l.x[size_t(ui::Col::Delete)] + 26, 1400 - 10);
    EXPECT_FLOAT_EQ(ui::row_layout(300, false).note_width, 110);  // never narrower
    EXPECT_FLOAT_EQ(ui::natural_width(l, 60), note_x + 60 + 110 + 118);
}

TEST(DeckPicker, LabelAndHintByNameAndNumber) {
    i18n::set_lang(i18n::Lang::En);
    const std::vector<arena::Deck> decks = {{"Intro", 3, false}, {"", 4, false}, {"Intro", 5, false}};
    struct Case {
        const char* name;
        uint32_t deck;
        bool loaded;
        const char* label;
        ImU32 colour;
        const char* hint;
    };
    const Case cases[] = {
        {"", 2, true, "2 · (number only)", theme::TEXT, "Number only"},
        {" Intro ", 9, true, "3 · Intro", theme::TEXT,
         "By name “Intro”: the number is looked up when firing, so reordering decks in Arena is fine"},
        {"Outro", 9, true, "? · Outro", theme::ACCENT_ORANGE, "“Outro” not found in Arena; deck 9 will be used when firing"},
        {"Outro", 9, false, "? · Outro", theme::TEXT,
         "By name “Outro”: the number is looked up when firing, so reordering decks in Arena is fine"},
        {"intro", 1, true, "? · intro", theme::ACCENT_ORANGE, "“intro” not found in Arena; deck 1 will be used when firing"},
    };
    const std::vector<arena::Deck> none;
    for (const Case& k : cases) {
        const auto& list = k.loaded ? decks : none;
        auto l = ui::deck_label(k.name, k.deck, list);
        EXPECT_EQ(l.text, k.label) << k.name;
        EXPECT_EQ(l.colour, k.colour) << k.name;
        EXPECT_EQ(ui::deck_hint(k.name, k.deck, list), k.hint) << k.name;
    }
    EXPECT_TRUE(ui::deck_number_field("  ", none));
    EXPECT_FALSE(ui::deck_number_field("Intro", none));  // a named cue keeps the combo box
    EXPECT_FALSE(ui::deck_number_field("", decks));
    // Both decks named Intro are shown selected; an unnamed deck picks "number only".
    EXPECT_TRUE(ui::deck_entry_selected(" Intro", decks[0]));
    EXPECT_TRUE(ui::deck_entry_selected("Intro", decks[2]));
    EXPECT_FALSE(ui::deck_entry_selected("", decks[1]));
    EXPECT_EQ(ui::deck_entry(decks[0]), "3 · Intro");
    EXPECT_EQ(ui::deck_entry(decks[1]), "4 · (unnamed)");
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(ui::deck_label("", 2, decks).text, "2 · （只用編號）");
}

TEST(DeckPicker, LabelsAreShortenedToTheRoom) {
    auto width = [](std::string_view s) {
        // Ten points a character, whatever its bytes.
        float n = 0;
        for (unsigned char c : s) n += (c & 0xc0) != 0x80 ? 10.0f : 0.0f;
        return n;
    };
    EXPECT_EQ(ui::fit_label("3 · Intro", 118, width), std::nullopt);  // 9 characters fit
    EXPECT_EQ(ui::fit_label("12 · Second encore", 118, width), "12 · Secon…");
    EXPECT_EQ(ui::fit_label("舞台後方大螢幕", 40, width), "舞台後…");
    EXPECT_EQ(ui::fit_label("abc", 5, width), "…");
}

// ============================================================================================
// The record's side: events of one frame
// ============================================================================================

TEST_F(Record, EventsNameTheirCueAfterAnEarlierEventSortedTheList) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "A", "a"), cue("00:00:20:00", "B", "b"), cue("00:00:30:00", "C", "c")};
    start(s);
    // One frame: C's time moves it first, then A is fired, B is asked about and A gets a note.
    std::vector<RowEvent> events = {
        RowEvent::Edit{"c", CueEdit::Time{"00:00:01:00"}},
        RowEvent::Fire{"a"},
        RowEvent::Delete{"b"},
        RowEvent::Edit{"a", CueEdit::Label{"A!"}},
    };
    app->apply_row_events(events, {});
    EXPECT_EQ(labels_of(app->settings.cues), (std::vector<std::string>{"C", "A!", "B"}));
    auto cmds = tap->take();
    std::vector<std::string> fired;
    for (auto& c : cmds)
        if (auto* f = std::get_if<worker::Cmd::Fire>(&c.v)) fired.push_back(f->cue.id);
    EXPECT_EQ(fired, (std::vector<std::string>{"a"}));
    ASSERT_TRUE(app->modal);
    EXPECT_EQ(*app->modal, app::Modal(app::Modal::DeleteCue{"b"}));
    // The time step and the note step: two undo steps; the committed time closed its own.
    ASSERT_EQ(app->history.undo_stack.size(), 2u);
    EXPECT_EQ(labels_of(app->history.undo_stack[0]), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(labels_of(app->history.undo_stack[1]), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_TRUE(app->settings_dirty_at);

    // A cue that is gone by the time its event comes is left alone.
    std::vector<RowEvent> late = {RowEvent::Fire{"gone"}, RowEvent::Delete{"gone"},
                                  RowEvent::Edit{"gone", CueEdit::Label{"x"}}};
    app->modal.reset();
    app->apply_row_events(late, {});
    EXPECT_FALSE(app->modal);
    EXPECT_TRUE(tap->take_of<worker::Cmd::Fire>().empty());
}

TEST_F(Record, EditsOfOneFieldMergeUnlessTheStepWasClosed) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "A", "a")};
    start(s);
    auto edit = [&](CueEdit e) {
        std::vector<RowEvent> ev = {RowEvent::Edit{"a", std::move(e)}};
        app->apply_row_events(ev, {});
    };
    edit(CueEdit::Act{Action::Clip});
    edit(CueEdit::Act{Action::ClearLayer});  // within 800 ms: the same step
    EXPECT_EQ(app->history.undo_stack.size(), 1u);
    edit(CueEdit::Colour{1});
    edit(CueEdit::Colour{2});  // a click closes its step: never merged
    EXPECT_EQ(app->history.undo_stack.size(), 3u);
    edit(CueEdit::Time{"00:00:11:00"});
    edit(CueEdit::Time{"00:00:12:00"});  // a committed time never merges, even under its key
    EXPECT_EQ(app->history.undo_stack.size(), 5u);
    // Every edit reaches the worker with the whole list.
    auto sent = tap->take_of<worker::Cmd::SetCues>();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent.back().cues, app->settings.cues);
}

TEST_F(Record, CaptureTakesTheTimecodeOfTheCuesOwnInput) {
    model::Settings s;
    Cue a = cue("00:00:10:00", "A", "a"), b = cue("00:00:20:00", "B", "b");
    b.ltc = 2;
    s.cues = {a, b};
    start(s);
    // LTC 2 silent: B cannot capture, even though LTC 1 has timecode.
    std::vector<RowEvent> ev = {RowEvent::Capture{"b"}};
    app->apply_row_events(ev, receiving(tc::Tc{0, 0, 30, 5}));
    EXPECT_EQ(logs(tap->take_of<worker::Cmd::Log>()), (std::vector<std::string>{"No timecode available right now"}));
    EXPECT_TRUE(app->history.undo_stack.empty());

    // A captures LTC 1 (drop-frame written with ";") and moves behind B in the same frame.
    auto status = receiving(tc::Tc{0, 0, 30, 5});
    status.lanes[0].drop_frame = true;
    ev = {RowEvent::Capture{"a"}, RowEvent::Edit{"a", CueEdit::Label{"A2"}}};
    app->apply_row_events(ev, status);
    ASSERT_EQ(labels_of(app->settings.cues), (std::vector<std::string>{"B", "A2"}));
    EXPECT_EQ(app->settings.cues[1].time, "00:00:30;05");
    EXPECT_EQ(app->history.undo_stack.size(), 2u);
    EXPECT_EQ(app->history.last_key, "label:a");  // the note's step stays open, the capture's closed

    // Capturing the time a cue already has records nothing, but still sorts, sends and saves.
    app->settings_dirty_at.reset();
    tap->take();
    ev = {RowEvent::Capture{"a"}};
    app->apply_row_events(ev, status);
    EXPECT_EQ(app->history.undo_stack.size(), 2u);
    EXPECT_EQ(tap->take_of<worker::Cmd::SetCues>().size(), 1u);
    EXPECT_TRUE(app->settings_dirty_at);

    // Under the show lock: refused with the lock's line.
    app->settings.locked = true;
    ev = {RowEvent::Capture{"b"}};
    app->apply_row_events(ev, receiving(tc::Tc{0, 0, 1, 0}, tc::Tc{0, 0, 2, 0}));
    EXPECT_EQ(logs(tap->take_of<worker::Cmd::Log>()),
              (std::vector<std::string>{"Show lock is on: the cue list can't be changed"}));
    EXPECT_EQ(app->settings.cues[0].time, "00:00:20:00");
}

TEST_F(Record, NoEditReachesALockedRowButItsLock) {
    model::Settings s;
    Cue a = cue("00:00:10:00", "A", "a");
    a.locked = true;
    s.cues = {a};
    start(s);
    tap->take();
    const auto before = app->settings.cues;
    // Whatever a frame reports for a locked row (a field drawn from the frame the lock went on, a
    // stray value), the row stays as it is.
    const std::vector<CueEdit> edits = {
        CueEdit::Number{"9"},   CueEdit::Time{"00:00:01:00"}, CueEdit::Lane{2},
        CueEdit::Colour{3},     CueEdit::Act{Action::Clip},   CueEdit::Deck{4, "Main"},
        CueEdit::Layer{7},      CueEdit::Column{8},           CueEdit::End{1, "00:01:00:00"},
        CueEdit::Fades{0, 0.0f, std::nullopt, false},        CueEdit::Fades{1, std::nullopt, 3.0f, true},
        CueEdit::Hold{true},    CueEdit::Label{"x"},          CueEdit::Skip{true},
    };
    for (const CueEdit& e : edits) {
        std::vector<RowEvent> ev = {RowEvent::Edit{"a", e}};
        app->apply_row_events(ev, {});
    }
    std::vector<RowEvent> capture = {RowEvent::Capture{"a"}};
    app->apply_row_events(capture, receiving(tc::Tc{0, 0, 30, 0}));
    // Nor is it deleted: a press of its delete button asks nothing, and a dialog asked for before
    // the row was locked deletes nothing when confirmed.
    std::vector<RowEvent> del = {RowEvent::Delete{"a"}};
    app->apply_row_events(del, {});
    EXPECT_FALSE(app->modal);
    app->apply_modal_choice(app::ModalChoice::Delete{"a"});
    ASSERT_EQ(app->settings.cues, before);
    EXPECT_TRUE(app->history.undo_stack.empty());
    EXPECT_TRUE(tap->take_of<worker::Cmd::SetCues>().empty());
    EXPECT_FALSE(app->settings_dirty_at);

    // Its lock button unlocks it; then it takes edits again.
    std::vector<RowEvent> unlock = {RowEvent::Edit{"a", CueEdit::Lock{false}}, RowEvent::Edit{"a", CueEdit::Label{"x"}}};
    app->apply_row_events(unlock, {});
    EXPECT_FALSE(app->settings.cues[0].locked);
    EXPECT_EQ(app->settings.cues[0].label, "x");
    // Under the show lock not even the row lock changes.
    app->settings.locked = true;
    std::vector<RowEvent> lock = {RowEvent::Edit{"a", CueEdit::Lock{true}}};
    app->apply_row_events(lock, {});
    EXPECT_FALSE(app->settings.cues[0].locked);
}

TEST_F(Record, AddingACueAndTheShowLock) {
    model::Settings s;
    start(s);
    app->add_cue("00:00:00:00");
    ASSERT_EQ(app->settings.cues.size(), 1u);
    ASSERT_EQ(app->history.undo_stack.size(), 1u);
    EXPECT_TRUE(app->history.undo_stack[0].empty());
    EXPECT_FALSE(app->history.last_key);
    const auto sent = tap->take_of<worker::Cmd::SetCues>();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().cues, app->settings.cues);
    EXPECT_TRUE(app->settings_dirty_at);

    app->settings.locked = true;
    app->add_cue("00:00:05:00");
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(logs(tap->take_of<worker::Cmd::Log>()),
              (std::vector<std::string>{"Show lock is on: the cue list can't be changed"}));
    // Nothing from the table changes the list under the lock either.
    std::vector<RowEvent> ev = {RowEvent::Edit{app->settings.cues[0].id, CueEdit::Label{"x"}},
                                RowEvent::Delete{app->settings.cues[0].id}};
    app->apply_row_events(ev, {});
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].label, "");
    EXPECT_FALSE(app->modal);
}

// ============================================================================================
// The panel drawn, with the record behind it
// ============================================================================================

namespace {

// The harness around the record: the panel fills the harness's window.
class Panel : public Record {
protected:
    void TearDown() override {
        Record::TearDown();
        h.reset();
    }
    void open(model::Settings s, i18n::Lang lang = i18n::Lang::En, ImVec2 display = ImVec2(1240, 840)) {
        h.emplace(lang, display);
        start(std::move(s), lang);
        draw();
    }
    void draw() {
        h->frame([this] { app->ui_cue_panel(status); });
    }
    // The middle of a cell in the row whose timecode field shows `time`.
    ImVec2 cell(const std::string& time, ui::Col col, float dx = 0) const {
        auto field = h->find(time);
        auto number = h->find(i18n::pick("編號", "No."));
        EXPECT_TRUE(field && number) << time << "\n" << h->all_text();
        if (!field || !number) return ImVec2(-1, -1);
        const auto layout = ui::row_layout(1000, lane_shown());
        const float left = number->rect.min.x - layout.x[size_t(ui::Col::Number)];
        const float x = left + layout.x[size_t(col)] + ui::COLUMN_WIDTH[size_t(col)] / 2 + dx;
        return ImVec2(x, field->rect.center().y);
    }
    bool lane_shown() const { return ui::lane_column_shown(app->settings.ltc2, app->settings.cues); }
    // The last list the worker was given.
    std::vector<Cue> sent() {
        auto all = tap->take_of<worker::Cmd::SetCues>();
        return all.empty() ? std::vector<Cue>{} : all.back().cues;
    }
    void select_all_and_type(const std::string& text) {
        h->key(ImGuiKey_A, ui_test::Ctrl);
        h->type(text);
    }
    // The deck picker's show: one play-column cue "Ten" on deck 2, named `name`, with Arena's deck
    // list `decks` (empty: none read).
    void open_deck_cue(const char* name, std::vector<arena::Deck> decks) {
        model::Settings s;
        Cue c = cue("00:00:10:00", "Ten", "ten");
        c.deck = 2;
        c.deckName = name;
        s.cues = {c};
        open(s);
        app->decks = std::move(decks);
        draw();
    }

    worker::Shared status;
    std::optional<ui_test::Harness> h;
};

// A show of 30 cues of every kind.
std::vector<Cue> show_of_30() {
    std::vector<Cue> out;
    const char* songs[] = {"Opening", "Verse 1", "Chorus", "Bridge", "Solo", "Outro"};
    for (int i = 0; i < 30; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "00:%02d:%02d:%02d", i / 4, (i * 13) % 60, (i * 7) % 25);
        Cue c = cue(t, songs[i % 6]);
        c.id = "show-" + std::to_string(i);
        c.num = std::to_string(i + 1);
        c.column = uint32_t(i + 1);
        c.color = uint8_t(i % 9);
        switch (i % 5) {
            case 0: break;
            case 1:
                c.action = Action::Clip;
                c.layer = 2;
                c.ends = {{2, "00:09:00:00"}};
                c.fadeIn = 0.5f;
                c.fadeOut = 2;
                c.hold = i % 2 == 1;
                break;
            case 2:
                c.ends = {{1, "00:08:00:00"}, {2, "00:08:30:00"}};
                c.fadeIn = 1;
                c.deckName = "Main";
                break;
            case 3:
                c.action = Action::ClearLayer;
                c.layer = 3;
                break;
            case 4: c.action = Action::Clear; break;
        }
        c.skip = i == 7;
        c.locked = i == 9;
        if (i == 11) c.time = "00:02:6x:00";  // a time that does not parse: red, last
        out.push_back(std::move(c));
    }
    model::sort_cues(out);
    return out;
}

}  // namespace

TEST_F(Panel, AddTypeATimeAndANoteEnterAndUndo) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "Ten", "ten")};
    open(s);
    EXPECT_TRUE(h->missing_glyphs().empty());
    const auto original = app->settings.cues;

    ASSERT_TRUE(h->click_text("+ Blank"));
    draw();
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[0].time, "00:00:00:00");  // sorted before the first
    const std::string id = app->settings.cues[0].id;
    EXPECT_EQ(app->settings.cues[0].column, 2u);  // after the last cue's column
    tap->take();

    // A time after the other cue, typed and entered: the cue moves behind it.
    h->click(cell("00:00:00:00", ui::Col::Time));
    select_all_and_type("00:00:20:00");
    EXPECT_EQ(app->settings.cues[0].time, "00:00:00:00");  // nothing stored while typing
    EXPECT_TRUE(tap->take_of<worker::Cmd::SetCues>().empty());
    h->key(ImGuiKey_Enter);
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[1].id, id);
    EXPECT_EQ(app->settings.cues[1].time, "00:00:20:00");
    EXPECT_EQ(sent(), app->settings.cues);

    // A note, typed and entered.
    ASSERT_TRUE(h->find_all("Song / section").size() == 1) << h->all_text();
    h->click(h->find("Song / section")->rect.center());
    h->type("Finale");
    h->key(ImGuiKey_Enter);
    EXPECT_EQ(app->settings.cues[1].label, "Finale");
    EXPECT_EQ(sent(), app->settings.cues);
    EXPECT_TRUE(app->settings_dirty_at);
    EXPECT_TRUE(h->has("Finale"));

    // Three steps: the note (six keystrokes, one step), the time, the addition.
    ASSERT_EQ(app->history.undo_stack.size(), 3u);
    app->undo();
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[1].label, "");
    EXPECT_EQ(app->settings.cues[1].time, "00:00:20:00");
    app->undo();
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[0].time, "00:00:00:00");
    app->undo();
    EXPECT_EQ(app->settings.cues, original);
    draw();
    EXPECT_FALSE(h->has("Finale"));
    EXPECT_TRUE(h->missing_glyphs().empty());
}

TEST_F(Panel, DeleteAsksFirstAndAManualFireReachesTheWorker) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "Ten", "ten"), cue("00:00:20:00", "Twenty", "twenty")};
    open(s);
    tap->take();

    h->click(cell("00:00:20:00", ui::Col::Delete));
    ASSERT_TRUE(app->modal);
    EXPECT_EQ(*app->modal, app::Modal(app::Modal::DeleteCue{"twenty"}));
    ASSERT_EQ(app->settings.cues.size(), 2u);  // the dialog deletes, not the button
    app->modal.reset();

    h->click(cell("00:00:10:00", ui::Col::Fire));
    auto fired = tap->take_of<worker::Cmd::Fire>();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].cue, app->settings.cues[0]);
    EXPECT_TRUE(app->history.undo_stack.empty());  // no step, no save
    EXPECT_FALSE(app->settings_dirty_at);

    // A locked row still fires; under the show lock only a double click does, and nothing deletes.
    app->settings.cues[0].locked = true;
    draw();
    h->click(cell("00:00:10:00", ui::Col::Fire));
    EXPECT_EQ(tap->take_of<worker::Cmd::Fire>().size(), 1u);
    app->set_show_lock(true);
    draw();
    h->click(cell("00:00:20:00", ui::Col::Fire));
    EXPECT_TRUE(tap->take_of<worker::Cmd::Fire>().empty());
    h->double_click(cell("00:00:20:00", ui::Col::Fire));
    fired = tap->take_of<worker::Cmd::Fire>();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].cue.id, "twenty");
    h->click(cell("00:00:20:00", ui::Col::Delete));
    EXPECT_FALSE(app->modal);
}

TEST_F(Panel, UnderTheShowLockNothingInTheListChanges) {
    model::Settings s;
    Cue c = cue("00:00:10:00", "Ten", "ten");
    c.action = Action::Clip;
    s.cues = {c};
    open(s);
    app->set_show_lock(true);
    draw();
    EXPECT_TRUE(h->has("Show lock on: view only. Double-click ▶ to fire"));
    const auto before = app->settings.cues;
    h->click_text("+ Blank");
    h->click_text("Import");
    const auto note = h->find("Ten");
    ASSERT_TRUE(note) << h->all_text();
    h->click(note->rect.center());
    h->type("x");
    h->key(ImGuiKey_Enter);
    h->click(cell("00:00:10:00", ui::Col::Time));
    h->type("1");
    h->key(ImGuiKey_Enter);
    for (ui::Col col : {ui::Col::Colour, ui::Col::Skip, ui::Col::Lock, ui::Col::Hold, ui::Col::UseNow})
        h->click(cell("00:00:10:00", col));
    h->drag(cell("00:00:10:00", ui::Col::Layer), cell("00:00:10:00", ui::Col::Layer, 60));
    h->frames(2);
    EXPECT_EQ(app->settings.cues, before);
    EXPECT_TRUE(app->history.undo_stack.empty());
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    EXPECT_TRUE(tap->take_of<worker::Cmd::SetCues>().empty());
}

TEST_F(Panel, CellsEditTheirFieldsWithTheirKeys) {
    model::Settings s;
    Cue c = cue("00:00:10:00", "Ten", "ten");
    c.action = Action::Clip;
    s.cues = {c};
    s.ltc2 = true;
    open(s);
    auto last_key = [&] { return app->history.last_key.value_or("(closed)"); };

    h->click(cell("00:00:10:00", ui::Col::Lane));
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].ltc, 2);
    EXPECT_EQ(last_key(), "(closed)");
    h->click(cell("00:00:10:00", ui::Col::Hold));
    EXPECT_TRUE(app->settings.cues[0].hold);
    h->click(cell("00:00:10:00", ui::Col::Skip));
    EXPECT_TRUE(app->settings.cues[0].skip);

    // The colour menu: a pick sets the group and closes its step.
    h->click(cell("00:00:10:00", ui::Col::Colour));
    draw();  // a popup shows from the frame after it opened
    ASSERT_TRUE(h->click_text("Cyan")) << h->all_text();
    EXPECT_EQ(app->settings.cues[0].color, 5);
    EXPECT_EQ(last_key(), "(closed)");

    // The action: a choice keeps the step open for a quick second choice.
    h->click(cell("00:00:10:00", ui::Col::Action));
    draw();
    ASSERT_TRUE(h->click_text("Clear layer"));
    EXPECT_EQ(app->settings.cues[0].action, Action::ClearLayer);
    EXPECT_EQ(last_key(), "act:ten");
    h->click(cell("00:00:10:00", ui::Col::Action));
    draw();
    ASSERT_TRUE(h->click_text("Play clip"));
    EXPECT_EQ(app->settings.cues[0].action, Action::Clip);

    // A layer dragged: one step, closed when the drag stops.
    h->drag(cell("00:00:10:00", ui::Col::Layer), cell("00:00:10:00", ui::Col::Layer, 80));
    EXPECT_EQ(app->settings.cues[0].layer, 5u);  // 80 points at 0.05 a point
    EXPECT_EQ(last_key(), "(closed)");
    app->undo();
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].layer, 1u);
    app->redo();
    h->frames(30);

    // A click on the column turns it into a field to type in.
    h->click(cell("00:00:10:00", ui::Col::Column));
    select_all_and_type("42");
    h->key(ImGuiKey_Enter);
    EXPECT_EQ(app->settings.cues[0].column, 42u);

    // The end time of the cue's layer, then a fade-out that it allows, typed.
    h->click(cell("00:00:10:00", ui::Col::Ends));
    h->type("00:00:40:00");
    h->key(ImGuiKey_Enter);
    EXPECT_EQ(app->settings.cues[0].ends, (std::vector<model::LayerEnd>{{5, "00:00:40:00"}}));
    EXPECT_EQ(last_key(), "(closed)");
    draw();
    const ImVec2 fade_out = cell("00:00:10:00", ui::Col::Fades, 27);
    h->click(fade_out);
    select_all_and_type("2.5");
    h->key(ImGuiKey_Enter);
    EXPECT_FLOAT_EQ(app->settings.cues[0].fadeOut, 2.5f);
    EXPECT_TRUE(h->has("2.5s"));
    h->click(cell("00:00:10:00", ui::Col::Fades, -27));
    select_all_and_type("15");  // beyond the limit
    h->key(ImGuiKey_Enter);
    EXPECT_FLOAT_EQ(app->settings.cues[0].fadeIn, 10);
    // Right click: "Both → 0" from the fade-out field, under its key.
    h->click(fade_out, 1);
    draw();
    ASSERT_TRUE(h->click_text("Both → 0")) << h->all_text();
    EXPECT_FLOAT_EQ(app->settings.cues[0].fadeIn, 0);
    EXPECT_FLOAT_EQ(app->settings.cues[0].fadeOut, 0);
    EXPECT_EQ(last_key(), "(closed)");
    app->undo();
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_FLOAT_EQ(app->settings.cues[0].fadeOut, 2.5f);
    draw();

    // The row lock: the row's fields stop, its lock and fire button do not.
    h->click(cell("00:00:10:00", ui::Col::Lock));
    EXPECT_TRUE(app->settings.cues[0].locked);
    h->click(cell("00:00:10:00", ui::Col::Skip));
    EXPECT_TRUE(app->settings.cues[0].skip);
    h->click(cell("00:00:10:00", ui::Col::Lock));
    EXPECT_FALSE(app->settings.cues[0].locked);
    EXPECT_TRUE(h->missing_glyphs().empty());
}

TEST_F(Panel, PopupsOfADimmedRowShowAtFullStrength) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "Ten", "ten"), cue("00:00:20:00", "Twenty", "twenty")};
    open(s);
    status = receiving(tc::Tc{0, 0, 15, 0});  // the first cue has passed: its row is faint
    draw();
    auto face = h->find("Play column");
    ASSERT_TRUE(face);
    EXPECT_NEAR(double(face->colour >> IM_COL32_A_SHIFT), 0.3 * 255, 1);
    h->click(cell("00:00:10:00", ui::Col::Action));
    draw();
    auto entry = h->find("Clear layer");
    ASSERT_TRUE(entry) << h->all_text();
    EXPECT_EQ(entry->colour, theme::TEXT);
}

TEST_F(Panel, ADragInTheDeckPickerIsOneUndoStep) {
    open_deck_cue("", {{"Intro", 3, false}, {"Main", 4, true}});
    ASSERT_TRUE(h->click_text("2 · (number only)")) << h->all_text();
    draw();
    auto only = h->find("Number only");
    ASSERT_TRUE(only) << h->all_text();
    const ImVec2 field(only->rect.max.x + 40, only->rect.center().y);
    h->drag(field, ImVec2(field.x + 100, field.y), 10);  // ten frames of dragging
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].deck, 7u);
    EXPECT_EQ(app->history.undo_stack.size(), 1u);
    EXPECT_FALSE(app->history.last_key);  // the drag's end closed the step
    h->frames(30);  // half a second: the next press is no double click
    h->drag(field, ImVec2(field.x + 20, field.y), 4);
    EXPECT_EQ(app->settings.cues[0].deck, 8u);
    EXPECT_EQ(app->history.undo_stack.size(), 2u);  // a second drag is a second step
    app->undo();
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].deck, 7u);
    app->undo();
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].deck, 2u);

    // A deck picked by name: number and name in one step.
    h->click_text("Cues");  // a click outside closes the popup

    ASSERT_TRUE(h->click_text("2 · (number only)"));
    draw();
    ASSERT_TRUE(h->click_text("4 · Main"));
    EXPECT_EQ(app->settings.cues[0].deck, 4u);
    EXPECT_EQ(app->settings.cues[0].deckName, "Main");
    EXPECT_TRUE(h->has("4 · Main"));
    EXPECT_EQ(app->history.undo_stack.size(), 1u);

    // Without a deck list, a cue without a name has the plain number field.
    app->decks.clear();
    app->settings.cues[0].deckName.clear();
    draw();
    auto plain = h->find("Deck 4");
    ASSERT_TRUE(plain) << h->all_text();
    h->drag(plain->rect.center(), ImVec2(plain->rect.center().x + 40, plain->rect.center().y), 8);
    EXPECT_EQ(app->settings.cues[0].deck, 6u);
    EXPECT_EQ(app->history.undo_stack.size(), 2u);
}

// A show written by hand or by an older version can hold values no field gives: drawing its rows
// shows them (clamped where the field has limits) and changes nothing; only the operator's own
// edit of a field does.
TEST_F(Panel, DrawingRowsNeverChangesWhatTheyShow) {
    model::Settings s;
    Cue a = cue("00:00:10:00", "A", "a");
    a.action = Action::Clip;
    a.ends = {{1, "00:01:00:00"}};
    a.fadeIn = 25;
    a.fadeOut = -1;
    a.layer = 0;
    a.column = 1500;
    Cue b = cue("00:00:20:00", "B", "b");
    b.ends = {{1, "00:02:00:00"}};
    b.fadeIn = -1;
    b.fadeOut = 12.5f;
    b.deck = 0;
    Cue c = cue("00:00:30:00", "C", "c");
    c.action = Action::Clip;
    c.fadeIn = 11;
    c.deck = 1200;
    c.deckName = "Main";
    s.cues = {a, b, c};
    open(s);
    app->decks = {{"Main", 1, false}};
    auto untouched = [&](const char* how) {
        const auto stored = app->settings.cues;
        h->frames(5);
        h->move(cell("00:00:10:00", ui::Col::Fades, -27));  // hovered: its tooltip drawn
        h->frames(5);
        EXPECT_EQ(app->settings.cues, stored) << how;
        EXPECT_TRUE(app->history.undo_stack.empty()) << how;
        EXPECT_TRUE(tap->take_of<worker::Cmd::SetCues>().empty()) << how;
        EXPECT_FALSE(app->settings_dirty_at) << how;
    };
    untouched("drawn");
    EXPECT_TRUE(h->has("10.0s"));  // the fade as it is sent
    for (auto& cue : app->settings.cues) cue.locked = true;
    untouched("each row locked");
    for (auto& cue : app->settings.cues) cue.locked = false;
    app->settings.locked = true;
    untouched("under the show lock");
    app->settings.locked = false;

    // The operator's edit of the field is stored, within its limits.
    h->frames(30);
    h->click(cell("00:00:10:00", ui::Col::Fades, -27));
    select_all_and_type("4");
    h->key(ImGuiKey_Enter);
    ASSERT_EQ(app->settings.cues.size(), 3u);
    EXPECT_FLOAT_EQ(app->settings.cues[0].fadeIn, 4);
    EXPECT_FLOAT_EQ(app->settings.cues[0].fadeOut, -1);
    EXPECT_EQ(app->history.undo_stack.size(), 1u);

    // The limit a field shows for a fade stored beyond it is stored when typed: 10 for 12.5.
    h->frames(30);
    h->click(cell("00:00:20:00", ui::Col::Fades, 27));
    select_all_and_type("10");
    h->key(ImGuiKey_Enter);
    EXPECT_FLOAT_EQ(app->settings.cues[1].fadeOut, 10);
    EXPECT_FLOAT_EQ(app->settings.cues[1].fadeIn, -1);
    EXPECT_EQ(app->history.undo_stack.size(), 2u);
}

// The popup answers the keys a popup does: Escape closes it as it was, a number typed into its field
// and ended with Enter is picked (number only, as its row's button picks) and closes it. Enter on
// the number as it was, and a number typed and taken back with Escape, change nothing: no edit, no
// undo step, and the step undone before is still there to redo.
TEST_F(Panel, TheDeckPopupClosesOnEscapeAndPicksATypedNumberOnEnter) {
    enum class Typing { None, ClickOnly, Emptied, Typed };
    struct Case {
        const char* name;
        const char* cue_name;  // the cue's deck name; its deck is 2
        const char* face;      // the picker's face before
        Typing typing;
        const char* typed;  // for Typed, after the field's text is selected
        ImGuiKey key;
        uint32_t deck;
        const char* deck_name;
        bool changes;  // an undo step, the redo step gone
        bool sends;    // the list went to the worker (typing sends what is typed, as it is typed)
    } cases[] = {
        {"Escape", "", "2 · (number only)", Typing::None, "", ImGuiKey_Escape, 2, "", false, false},
        {"Escape while typing", "Main", "4 · Main", Typing::Typed, "7", ImGuiKey_Escape, 2, "Main", false, true},
        {"Enter", "", "2 · (number only)", Typing::Typed, "5", ImGuiKey_Enter, 5, "", true, true},
        {"keypad Enter on a deck by name", "Main", "4 · Main", Typing::Typed, "3", ImGuiKey_KeyPadEnter, 3, "", true,
         true},
        {"Enter with nothing typed", "Main", "4 · Main", Typing::ClickOnly, "", ImGuiKey_Enter, 2, "Main", false,
         false},
        {"Enter after only letters", "Main", "4 · Main", Typing::Typed, "ab", ImGuiKey_Enter, 2, "Main", false, false},
        {"Enter on an emptied field", "Main", "4 · Main", Typing::Emptied, "", ImGuiKey_Enter, 2, "Main", false, false},
        {"Enter on the number typed again", "Main", "4 · Main", Typing::Typed, "2", ImGuiKey_Enter, 2, "Main", false,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        open_deck_cue(k.cue_name, {{"Intro", 1, false}, {"Two", 2, false}, {"Other", 3, false}, {"Main", 4, true}});
        // An edit undone, so there is a step to redo.
        ASSERT_TRUE(h->click_text(k.face)) << h->all_text();
        draw();
        ASSERT_TRUE(h->click_text("3 · Other")) << h->all_text();
        h->frames(30);  // the next press is no double click
        app->undo();
        ASSERT_EQ(app->history.redo_stack.size(), 1u);
        draw();
        tap->take();

        ASSERT_TRUE(h->click_text(k.face)) << h->all_text();
        draw();
        auto only = h->find("Number only");
        ASSERT_TRUE(only) << h->all_text();
        if (k.typing != Typing::None) h->click(ImVec2(only->rect.max.x + 40, only->rect.center().y));
        if (k.typing == Typing::Emptied) {
            h->key(ImGuiKey_A, ui_test::Ctrl);
            h->key(ImGuiKey_Backspace);
        }
        if (k.typing == Typing::Typed) select_all_and_type(k.typed);
        h->key(k.key);
        h->frames(2);
        EXPECT_FALSE(h->has("1 · Intro")) << "the popup stayed open";
        ASSERT_EQ(app->settings.cues.size(), 1u);
        EXPECT_EQ(app->settings.cues[0].deck, k.deck);
        EXPECT_EQ(app->settings.cues[0].deckName, k.deck_name);
        EXPECT_EQ(app->history.undo_stack.size(), k.changes ? 1u : 0u);
        EXPECT_EQ(app->history.redo_stack.size(), k.changes ? 0u : 1u);
        EXPECT_FALSE(app->history.last_key) << "the edit's step is still open";
        EXPECT_EQ(!tap->take_of<worker::Cmd::SetCues>().empty(), k.sends);
        if (!k.changes) {
            app->redo();
            ASSERT_EQ(app->settings.cues.size(), 1u);
            EXPECT_EQ(app->settings.cues[0].deck, 3u) << "the undone pick came back";
            EXPECT_EQ(app->settings.cues[0].deckName, "Other");
        }
    }
}

// Without Arena's deck list the picker is a plain number field: a number typed there and taken
// back with Escape leaves undo and redo as they were too.
TEST_F(Panel, ThePlainDeckFieldTakesTypingBackOnEscape) {
    open_deck_cue("", {});
    auto field = h->find("Deck 2");
    ASSERT_TRUE(field) << h->all_text();
    const ImVec2 at = field->rect.center();
    h->click(at);
    select_all_and_type("5");
    h->key(ImGuiKey_Enter);
    ASSERT_EQ(app->settings.cues.size(), 1u);
    ASSERT_EQ(app->settings.cues[0].deck, 5u);
    h->frames(30);  // the next press is no double click
    app->undo();
    draw();
    ASSERT_EQ(app->history.redo_stack.size(), 1u);

    h->click(at);
    select_all_and_type("7");
    ASSERT_EQ(app->settings.cues[0].deck, 7u) << "typing applies the number as it is typed";
    h->key(ImGuiKey_Escape);
    h->frames(2);
    EXPECT_EQ(app->settings.cues[0].deck, 2u);
    EXPECT_TRUE(app->history.undo_stack.empty());
    EXPECT_EQ(app->history.redo_stack.size(), 1u);
    app->redo();
    EXPECT_EQ(app->settings.cues[0].deck, 5u) << "the undone edit came back";
}

// Arena allows two decks of one name, and a name leads to the first of them: a deck picked whose
// name is not its own alone is stored by its number.
TEST_F(Panel, ADeckWhoseNameArenaRepeatsIsPickedByNumber) {
    open_deck_cue("", {{"Main", 1, false}, {"Intro", 2, false}, {"Main", 3, true}});
    struct Case {
        const char* entry;
        uint32_t deck;
        const char* name;
        const char* face;
    } cases[] = {
        {"3 · Main", 3, "", "3 · (number only)"},
        {"2 · Intro", 2, "Intro", "2 · Intro"},
        {"1 · Main", 1, "", "1 · (number only)"},
    };
    for (const Case& k : cases) {
        h->frames(30);
        h->click(cell("00:00:10:00", ui::Col::Deck));
        draw();
        auto entries = h->find_all(k.entry);
        ASSERT_FALSE(entries.empty()) << k.entry << "\n" << h->all_text();
        h->click(entries.back().rect.center());
        draw();
        ASSERT_EQ(app->settings.cues.size(), 1u);
        EXPECT_EQ(app->settings.cues[0].deck, k.deck) << k.entry;
        EXPECT_EQ(app->settings.cues[0].deckName, k.name) << k.entry;
        EXPECT_TRUE(h->has(k.face)) << k.entry << "\n" << h->all_text();
    }
}

TEST_F(Panel, TypingSurvivesTheListChangingUnderIt) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "", "a"), cue("00:00:20:00", "", "b"), cue("00:00:30:00", "", "c")};
    open(s);
    // Typing the note of the cue at 00:00:20:00 ...
    h->click(cell("00:00:20:00", ui::Col::Note));
    h->type("ab");
    // ... while cues are added before it (the list sorts, its row moves) and it starts playing.
    app->add_cue("00:00:01:00");
    app->add_cue("00:00:02:00");
    status.playing = {"b"};
    draw();
    h->type("cd");
    h->key(ImGuiKey_Enter);
    for (const Cue& c : app->settings.cues) EXPECT_EQ(c.label, c.id == "b" ? "abcd" : "") << c.id;

    // The same for a timecode being typed: nothing is stored until the field lets go, and then
    // on the cue it was typed for.
    h->click(cell("00:00:30:00", ui::Col::Time));
    select_all_and_type("00:00:0");
    app->add_cue("00:00:00:00");
    status.playing = {"c", "b"};
    draw();
    h->type("5:00");
    const auto typed_for = std::find_if(app->settings.cues.begin(), app->settings.cues.end(),
                                        [](const Cue& c) { return c.id == "c"; });
    ASSERT_NE(typed_for, app->settings.cues.end());
    EXPECT_EQ(typed_for->time, "00:00:30:00");
    h->key(ImGuiKey_Enter);
    const auto& cues = app->settings.cues;
    auto at = std::find_if(cues.begin(), cues.end(), [](const Cue& c) { return c.id == "c"; });
    ASSERT_NE(at, cues.end());
    EXPECT_EQ(at->time, "00:00:05:00");
    EXPECT_EQ(at - cues.begin(), 3);  // after 00, 01 and 02, before 10
    EXPECT_EQ(sent(), app->settings.cues);
}

TEST_F(Panel, ATypedTimeThatDoesNotParseShowsRedAndSortsLastWhenLeft) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "", "a"), cue("00:00:20:00", "", "b")};
    open(s);
    h->click(cell("00:00:10:00", ui::Col::Time));
    select_all_and_type("00:00:7x");
    // The frame that took the keys asks for the next one, which shows the text red.
    EXPECT_TRUE(gui.w->take_due(app::Clock::now()));
    draw();
    const auto typed = h->find("00:00:7x");
    ASSERT_TRUE(typed) << h->all_text();
    EXPECT_EQ(typed->colour, theme::ERROR_RED);
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[0].time, "00:00:10:00");
    h->click(cell("00:00:20:00", ui::Col::Note));  // somewhere else: the field lets go
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[1].id, "a");
    EXPECT_EQ(app->settings.cues[1].time, "00:00:7x");
    EXPECT_EQ(sent(), app->settings.cues);
}

TEST_F(Panel, OnlyRowsInViewAreDrawnAndTheTableScrollsToANewlyPlayingCue) {
    model::Settings s;
    for (int i = 0; i < 5000; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "%02d:%02d:%02d:00", i / 3600, i / 60 % 60, i % 60);
        s.cues.push_back(cue(t, "", ("c" + std::to_string(i)).c_str()));
    }
    open(s);
    // Cues 0 to 19 have times 00:00:00:00 to 00:00:19:00: the rows in view are among them.
    const size_t drawn = h->find_all("00:00:0").size() + h->find_all("00:00:1").size();
    EXPECT_GT(drawn, 10u);
    EXPECT_LT(drawn, 20u);
    EXPECT_FALSE(h->has("00:00:20:00"));
    EXPECT_FALSE(h->has("00:41:40:00"));  // cue 2500

    // The cue starts playing: the frame's scroll step names it, the table centres it.
    status.playing = {"c2500"};
    app->step_scroll_target(status);
    ASSERT_EQ(app->scroll_to, "c2500");
    draw();
    EXPECT_FALSE(app->scroll_to);
    draw();
    auto row = h->find("00:41:40:00");
    ASSERT_TRUE(row) << h->all_text();
    EXPECT_NEAR(row->rect.center().y, 840.0f / 2 + 60, 80);

    // While a field is being typed in, a target is used up without scrolling.
    h->click(cell("00:41:40:00", ui::Col::Note));
    h->type("x");
    status.playing = {"c10"};
    app->step_scroll_target(status);
    draw();
    EXPECT_FALSE(app->scroll_to);
    draw();
    EXPECT_TRUE(h->has("00:41:40:00"));
    EXPECT_FALSE(h->has("00:00:10:00"));
    // The row being typed in stays alive when scrolled out of view: the typing is not lost.
    h->scroll(ImVec2(600, 400), -200);
    EXPECT_FALSE(h->has("00:41:40:00"));
    h->type("y");
    h->key(ImGuiKey_Enter);
    ASSERT_EQ(app->settings.cues.size(), 5000u);
    EXPECT_EQ(app->settings.cues[2500].label, "xy");
}

TEST_F(Panel, NaturalWidthAndTheEmptyList) {
    model::Settings s;
    open(s);
    EXPECT_TRUE(h->has("No cues yet. Use “+ Current timecode” or “From Arena save…”."));
    EXPECT_FLOAT_EQ(app->natural_width, 0);  // no table, nothing measured
    app->min_size_sent = true;
    h->click_text("+ Blank");
    draw();
    const float natural = app->natural_width;
    EXPECT_GT(natural, 1100);
    EXPECT_EQ(natural, std::ceil(natural));
    EXPECT_FALSE(app->min_size_sent);
    app->min_size_sent = true;
    draw();
    EXPECT_TRUE(app->min_size_sent);  // unchanged: not sent again
    app->settings.ltc2 = true;        // the LTC column widens the table
    draw();
    EXPECT_FLOAT_EQ(app->natural_width, natural + 36 + 6);
    EXPECT_FALSE(app->min_size_sent);

    // Hidden tools: no header; under the show lock the lone banner.
    app->settings.showCueTools = false;
    draw();
    EXPECT_FALSE(h->has("Cues"));
    EXPECT_FALSE(h->has("Show lock on"));
    app->set_show_lock(true);
    draw();
    auto banner = h->find("Show lock on: view only. Double-click ▶ to fire");
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->colour, theme::ACCENT_ORANGE);
    EXPECT_NEAR(banner->size, 12.5f, 0.01);
}

TEST_F(Panel, CurrentTimecodeAddsLtc1sTime) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "", "a")};
    open(s);
    h->click_text("+ Current timecode");
    EXPECT_EQ(app->settings.cues.size(), 1u);  // disabled without timecode
    status = receiving(tc::Tc{0, 0, 5, 12});
    status.lanes[0].drop_frame = true;
    draw();
    h->click_text("+ Current timecode");
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[0].time, "00:00:05;12");

    // The row's stopwatch captures the cue's own input's timecode.
    status.lanes[0].tc = tc::Tc{0, 0, 40, 0};
    status.lanes[0].drop_frame = false;
    draw();
    h->click(cell("00:00:05;12", ui::Col::UseNow));
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[1].time, "00:00:40:00");
    ASSERT_FALSE(app->history.undo_stack.empty());
    ASSERT_FALSE(app->history.undo_stack.back().empty());
    EXPECT_EQ(app->settings.cues[1].id, app->history.undo_stack.back().front().id);
}

// A show of 30 cues in two languages, playing and under the show lock: every character has its
// glyph, and the states show. With BRELLOX_SHOT_DIR set the frames are written there as pictures.
TEST_F(Panel, AShowOf30InTwoLanguagesPlayingAndLocked) {
    const char* dir = std::getenv("BRELLOX_SHOT_DIR");
    for (auto lang : {i18n::Lang::En, i18n::Lang::Ja}) {
        const std::string code = i18n::code(lang);
        SCOPED_TRACE(code);
        auto shot = [&](const std::string& what) {
            if (dir) h->save_png(std::string(dir) + "/cue-panel-" + code + "-" + what + ".png");
        };
        model::Settings s;
        s.cues = show_of_30();
        s.ltc2 = true;
        open(s, lang, ImVec2(1240, 700));
        app->decks = {{"Main", 1, true}, {"Side", 2, false}};
        status = receiving(tc::Tc{0, 3, 10, 0});
        ASSERT_EQ(app->settings.cues.size(), 30u);
        const Cue& playing = app->settings.cues[13];
        status.playing = {playing.id};
        app->scroll_to = playing.id;
        h->frames(3);
        EXPECT_TRUE(h->missing_glyphs().empty());
        auto time = h->find(playing.time);
        ASSERT_TRUE(time) << h->all_text();
        EXPECT_EQ(time->colour, theme::ACCENT_ORANGE);
        EXPECT_TRUE(h->has("-5:20"));  // its end time counts down
        shot("playing");

        // A passed row's deck picker, open: the popup at full strength.
        const auto& cues = app->settings.cues;
        const auto passed = std::find_if(cues.begin(), cues.end(), [](const Cue& c) { return c.num == "11"; });
        ASSERT_NE(passed, cues.end());
        h->click(cell(passed->time, ui::Col::Deck));
        draw();
        EXPECT_TRUE(h->has("2 · Side")) << h->all_text();
        EXPECT_TRUE(h->missing_glyphs().empty());
        shot("deck-popup");

        // The show lock goes on with the popup open: it closes.
        app->set_show_lock(true);
        status.playing.clear();
        h->frames(3);
        EXPECT_FALSE(h->has("2 · Side"));
        EXPECT_TRUE(h->has(i18n::pick("演出鎖定中：只能看。▶ 要按兩下才觸發", "Show lock on: view only. Double-click ▶ to fire")));
        EXPECT_TRUE(h->missing_glyphs().empty());
        shot("locked");
        TearDown();
    }
}
