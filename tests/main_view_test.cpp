// What the main view's panels decide, without a window: texts, colours, sizes and edits.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "ui/connection_grid.h"
#include "ui/input_section.h"
#include "ui/lane_monitor.h"
#include "ui/log_panel.h"
#include "ui/main_view.h"
#include "ui/text_fit.h"
#include "ui/timecode_lanes.h"
#include "ui/title_row.h"

using namespace std::chrono_literals;
using i18n::Lang;
using worker::LtcState;

namespace {

// Every test starts in English and ends in Traditional Chinese, as a fresh process is.
class MainView : public ::testing::Test {
protected:
    // The language is process-wide state, so each test sets English first; a test that switches to
    // Traditional Chinese part way cannot change the texts that the next test expects.
    void SetUp() override { i18n::set_lang(Lang::En); }
    void TearDown() override { i18n::set_lang(Lang::ZhHant); }
};

// Builds a cue from model::Cue::defaults() and overrides only the time, label, lane and skip flag,
// so every other field keeps its default. The playing_names test relies on separate calls giving
// cues with different ids. With the default ltc of 1, a cue belongs to LTC 1.
model::Cue cue(const char* time, const char* label = "", uint8_t ltc = 1, bool skip = false) {
    model::Cue c = model::Cue::defaults();
    c.time = time;
    c.label = label;
    c.ltc = ltc;
    c.skip = skip;
    return c;
}

// The timecode defaults to 01:00:00:00, so a lane that has no time yet must pass std::nullopt
// explicitly. The Waiting row in TimecodeTextAndColourPerState does this.
worker::LaneStatus lane(LtcState state, std::optional<uint32_t> fps = std::nullopt,
                        std::optional<uint32_t> detected = std::nullopt, bool drop = false,
                        std::optional<tc::Tc> t = tc::Tc{1, 0, 0, 0}) {
    worker::LaneStatus l;
    l.state = state;
    l.fps = fps;
    l.detected_fps = detected;
    l.drop_frame = drop;
    l.tc = t;
    return l;
}

// Ten points a character (a byte for ASCII; "…" and other characters count once).
float width10(std::string_view s) {
    float n = 0;
    // A byte counts unless its top two bits are 10, which marks a UTF-8 continuation byte, so each
    // character counts once. For example, "開場…" is nine bytes but three characters, which gives 30
    // points.
    for (unsigned char c : s) n += (c & 0xc0) != 0x80;
    return n * 10;
}

// Sets each listed bool member through its pointer-to-member and leaves the rest at their
// defaults. Because EXPECT_EQ compares whole Effects values, a function that also raises a flag
// not listed here makes the check fail.
ui::Effects effects(std::initializer_list<bool ui::Effects::*> flags) {
    ui::Effects e;
    for (auto f : flags) e.*f = true;
    return e;
}

}  // namespace

// ---- Title row ----

TEST_F(MainView, SavedStateOfTitledAndUntitledShows) {
    // These are the only two non-empty states expected below. An empty SavedState means the title
    // row shows nothing.
    const auto saved = ui::SavedState{"Saved", ui::SAVED_GREEN};
    const auto unsaved = ui::SavedState{"● Unsaved", ui::UNSAVED_YELLOW};
    struct Case {
        bool project, cues_empty;
        std::optional<uint64_t> saved_hash;
        ui::SavedState want;
    };
    // The value that the hash callback returns for the current show. A saved_hash of 42 therefore
    // means the content is unchanged, and 41 means it has changed.
    const uint64_t now = 42;
    // Taken together, the rows give these rules. An untitled show with no cues shows nothing. An
    // untitled show never shows "Saved", even when its content matches its saved hash. A titled
    // show shows "Saved" only when its saved hash equals the current hash. Every other case shows
    // the yellow unsaved mark.
    const Case cases[] = {
        {false, true, std::nullopt, {}},        // a fresh untitled show says nothing
        {false, false, std::nullopt, unsaved},  // a cue added
        {false, false, 42, {}},                 // back to its saved content
        {false, false, 41, unsaved},
        {false, true, 41, {}},                  // emptied: nothing to lose
        {true, false, 42, saved},
        {true, true, 42, saved},
        {true, false, 41, unsaved},             // frame rate, host, port, options or cues changed
        {true, true, std::nullopt, unsaved},    // never saved
    };
    for (const Case& c : cases) {
        int asked = 0;
        // The callback counts how often it is called, so the check below can tell whether the show
        // was hashed.
        auto got = ui::saved_state(c.project, c.cues_empty, c.saved_hash, [&] {
            ++asked;
            return now;
        });
        EXPECT_EQ(got, c.want) << c.project << c.cues_empty << c.saved_hash.value_or(0);
        // The show may be hashed at most once, and never when there is no saved hash. Hashing is
        // therefore lazy and happens only when there is something to compare against.
        EXPECT_LE(asked, c.saved_hash ? 1 : 0) << "the show is hashed only to compare with a saved hash";
    }
    EXPECT_EQ(ui::show_name(std::nullopt), "Untitled");
    // The expected name drops both the directory and the ".brlx" extension.
    EXPECT_EQ(ui::show_name(std::string("/shows/Opening Night.brlx")), "Opening Night");
    i18n::set_lang(Lang::ZhHant);
    EXPECT_EQ(ui::show_name(std::nullopt), "未命名");
    // With a project whose saved hash of 1 equals the callback's 1, the result is the saved state,
    // here in Chinese.
    EXPECT_EQ(ui::saved_state(true, false, 1, [] { return uint64_t(1); }).text, "已儲存");
}

TEST_F(MainView, TopBarTogglesFlipTheirSettingAndSayWhatFollows) {
    using ui::Toggle;
    using E = ui::Effects;
    struct Case {
        Toggle toggle;
        bool model::Settings::*flag;  // none for the lock, which the record turns
        E follows;
    };
    // Only the on-top toggle also asks the window to change its stacking. window_on_top carries
    // the new value, not just a flag.
    E on_top = effects({&E::mark_settings});
    on_top.window_on_top = true;
    // Showing or hiding a panel changes how much room the layout needs, so those toggles also
    // reset the window's minimum size.
    const E panel = effects({&E::mark_settings, &E::reset_min_size});
    const Case cases[] = {
        {Toggle::OnTop, &model::Settings::onTop, on_top},
        {Toggle::Log, &model::Settings::showLog, panel},
        {Toggle::CueTools, &model::Settings::showCueTools, panel},
        {Toggle::Input, &model::Settings::showInput, panel},
    };
    for (const Case& c : cases) {
        model::Settings s;
        // The default value of the setting is read first, so each row can check that one click
        // flips it.
        const bool before = s.*c.flag;
        // Before the click, on-top reads as selected exactly when its flag is set. A panel toggle
        // reads as selected exactly when its show flag is off, that is, when the panel is hidden.
        EXPECT_EQ(ui::toggle_look(c.toggle, s, false).selected, c.toggle == Toggle::OnTop ? before : !before);
        EXPECT_EQ(ui::click_toggle(c.toggle, s, false), c.follows) << int(c.toggle);
        EXPECT_EQ(s.*c.flag, !before);
        // Selected while on top, or while the panel is hidden.
        EXPECT_EQ(ui::toggle_look(c.toggle, s, false).selected, c.toggle == Toggle::OnTop ? !before : before);
    }
    model::Settings s;
    s.onTop = true;
    // When the window is already on top, clicking reports window_on_top false, which is the value
    // after the flip.
    EXPECT_EQ(ui::click_toggle(Toggle::OnTop, s, false).window_on_top, false);

    // The lock turns through the record, from the view's copy; the settings stay as they are here.
    model::Settings locked;
    E lock_on, lock_off;
    lock_on.show_lock = true;
    lock_off.show_lock = false;
    // The third argument is the current lock state taken from the record. The effect asks for its
    // opposite: unlocked gives show_lock true, and locked gives false.
    EXPECT_EQ(ui::click_toggle(Toggle::Lock, locked, false), lock_on);
    EXPECT_EQ(ui::click_toggle(Toggle::Lock, locked, true), lock_off);
    // Neither click writes Settings::locked, so the lock state lives only in the record.
    EXPECT_FALSE(locked.locked);

    struct Look {
        Toggle toggle;
        bool locked;
        ui::Icon icon;
        ImU32 accent;
        const char* hover;
    };
    // These are default settings. Every row expects selected to equal its locked value, so the
    // defaults must have on-top off and all three panels shown, or those rows would read as
    // selected.
    const model::Settings d;
    const Look looks[] = {
        {Toggle::Lock, false, ui::Icon::LockOpen, theme::ACCENT_ORANGE,
         "Show lock: locks the cue list, project and Arena settings"},
        {Toggle::Lock, true, ui::Icon::LockClosed, theme::ACCENT_ORANGE, "Show lock is on. Click to release"},
        {Toggle::OnTop, false, ui::Icon::Pin, theme::ACCENT_GREEN, "Always on top: keep this window above other windows"},
        {Toggle::Log, false, ui::Icon::Log, theme::ACCENT_GREEN, "Hide the log at the bottom"},
        {Toggle::CueTools, false, ui::Icon::Toolbar, theme::ACCENT_GREEN, "Hide the cue list toolbar and column headers"},
        {Toggle::Input, false, ui::Icon::Levels, theme::ACCENT_GREEN, "Hide audio input"},
    };
    for (const Look& l : looks) {
        // For the lock, the icon and the hover text follow the locked argument. The other toggles
        // use green and the lock uses orange.
        auto got = ui::toggle_look(l.toggle, d, l.locked);
        EXPECT_EQ(got.icon, l.icon);
        EXPECT_EQ(got.accent, l.accent);
        EXPECT_EQ(got.selected, l.locked);
        EXPECT_STREQ(got.hover, l.hover);
    }
}

TEST_F(MainView, NowPlayingLineNamesTheCuesInListOrder) {
    model::Cue intro = cue("00:00:10:00", "Intro"), bare = cue("00:01:00:00"), idle = cue("00:02:00:00", "Idle");
    const std::vector<model::Cue> cues = {intro, bare, idle};
    // Playing ids come LTC 1's first, then LTC 2's: the line follows the cue list.
    EXPECT_EQ(ui::playing_names(cues, {bare.id, "gone", intro.id}), (std::vector<std::string>{"Intro", "00:01:00:00"}));
    EXPECT_TRUE(ui::playing_names(cues, {}).empty());
    EXPECT_TRUE(ui::now_playing_line({}).empty());

    const std::vector<ui::Piece> want = {{"▶ ", theme::ACCENT_ORANGE},
                                         {"Intro", theme::ACCENT_ORANGE},
                                         {" + ", theme::TEXT},
                                         {"00:01:00:00", theme::ACCENT_ORANGE}};
    // The arrow and every name are orange, and the " + " between names uses the plain text colour.
    EXPECT_EQ(ui::now_playing_line({"Intro", "00:01:00:00"}), want);
}

TEST_F(MainView, TextsCutWithAnEllipsisToFit) {
    struct Case {
        const char* text;
        float room;
        const char* want;
    };
    const Case cases[] = {
        {"Intro", 50, "Intro"},  {"Intro", 49, "Int…"}, {"Intro", 20, "I…"},
        {"Intro", 5, "…"},       {"", 0, ""},          {"開場影片", 30, "開場…"},  // whole characters only
    };
    // At 10 points a character, "Intro" is 50 wide and fits at 50. At 49 it becomes "Int…" (40),
    // and at 20 it becomes "I…" (20). At 5 even "…" (10) overflows, yet the ellipsis alone is
    // still expected. "開場影片" is 40 wide, so at 30 it becomes "開場…".
    for (const Case& c : cases) EXPECT_EQ(ui::fit_with_ellipsis(c.text, c.room, width10), c.want) << c.text << c.room;

    const std::vector<ui::Piece> line = ui::now_playing_line({"Intro", "Finale"});
    // "▶ Intro + Finale": 16 characters. At 140 points the second name is cut, in its own colour.
    auto cut = ui::fit_pieces(line, 140, width10);
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[3], (ui::Piece{"Fin…", theme::ACCENT_ORANGE}));
    // At 160 all 16 characters fit exactly, so the pieces come back unchanged.
    EXPECT_EQ(ui::fit_pieces(line, 160, width10), line);
    // At 40, "▶ " takes 20 and "Intro" is cut to "I…" in the remaining 20. The pieces after the
    // cut are dropped, leaving two.
    auto early = ui::fit_pieces(line, 40, width10);
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[1].text, "I…");
}

// ---- Timecode lanes and the lane monitor ----

TEST_F(MainView, TimecodeTextAndColourPerState) {
    struct Case {
        worker::LaneStatus lane;
        bool listening;
        ui::TcText want;
    };
    const Case cases[] = {
        {lane(LtcState::Live, 25), false, {"--:--:--:--", theme::DIM}},  // not listening: even a known time
        {lane(LtcState::Waiting, 25, std::nullopt, false, std::nullopt), true, {"--:--:--:--", theme::DIM}},
        {lane(LtcState::Live, 25, 25, false, tc::Tc{1, 2, 3, 4}), true, {"01:02:03:04", theme::LIVE_TIMECODE}},
        {lane(LtcState::Live, 30, 30, true, tc::Tc{1, 0, 0, 0}), true, {"01:00:00;00", theme::LIVE_TIMECODE}},
        {lane(LtcState::Lost, 25, 25, false, tc::Tc{0, 0, 9, 24}), true, {"00:00:09:24", theme::ERROR_RED}},
        {lane(LtcState::Live, 24, 24, false, tc::Tc{123, 0, 0, 0}), true, {"123:00:00:00", theme::LIVE_TIMECODE}},
    };
    // Together the rows say the following. Dashes in DIM appear whenever the app is not listening
    // or no time is known. Drop-frame uses ';' before the frames. Hours above 99 are printed in
    // full. A lost lane keeps its last time, shown in red.
    for (const Case& c : cases) EXPECT_EQ(ui::tc_text(c.lane, c.listening), c.want) << c.want.text;
}

TEST_F(MainView, TimecodeSizeFollowsTheWidthBetween36And72) {
    // Hack's digits advance 0.602 em: "00:00:00:00" is 11 of them.
    const float w72 = 11 * 0.602f * 72;
    // The window's minimum (870) and first (1240) widths, less the central panel's margins.
    const float min_w = 870 - 44, full_w = 1240 - 44;
    EXPECT_FLOAT_EQ(ui::timecode_size(min_w, 1, w72), 72);  // one lane fits whole even at the minimum
    // The expected formula is (width − reserve) × 72 / (lanes × w72), held between 36 and 72. The
    // reserve is 280 for two lanes. Here (826 − 280) × 72 / 953.568 ≈ 41.2.
    EXPECT_NEAR(ui::timecode_size(min_w, 2, w72), (min_w - 280) * 72 / (2 * w72), 1e-3);
    EXPECT_NEAR(ui::timecode_size(min_w, 2, w72), 41.2, 0.1);
    // At full width: (1196 − 280) × 72 / 953.568 ≈ 69.2.
    EXPECT_NEAR(ui::timecode_size(full_w, 2, w72), 69.2, 0.1);
    // (2000 − 280) × 72 / 953.568 ≈ 129.9, which is held at the 72 ceiling.
    EXPECT_FLOAT_EQ(ui::timecode_size(2000, 2, w72), 72);
    // One lane reserves 276 points: (400 − 276) × 72 / 476.784 ≈ 18.7, which is raised to the 36
    // floor.
    EXPECT_FLOAT_EQ(ui::timecode_size(400, 1, w72), 36);  // very narrow
    EXPECT_FLOAT_EQ(ui::timecode_size(0, 2, w72), 36);
    // (700 − 276) × 72 / 476.784 ≈ 64.0, which lies inside the range and is not clamped.
    EXPECT_NEAR(ui::timecode_size(700, 1, w72), (700 - 276) * 72 / w72, 1e-3);
    EXPECT_FLOAT_EQ(ui::timecode_size(800, 1, 0), 36);  // no font measure: the smallest

    EXPECT_FLOAT_EQ(ui::lane_height(72, 1), 72);
    EXPECT_FLOAT_EQ(ui::lane_height(60, 2), 88);
    // The inset scales with the size: 72 gives 4 and 36 gives 2.
    EXPECT_FLOAT_EQ(ui::digit_inset(72), 4);
    EXPECT_FLOAT_EQ(ui::digit_inset(36), 2);
}

TEST_F(MainView, TwoLanesEndLtc2ThirtyPointsBeforeTheSwitchTextsWithTheDividerHalfway) {
    // Area 0..1000, texts 300 and 320 wide; the switch's texts 90 and 130 wide.
    auto g = ui::lane_geometry(0, 1000, 2, 60, {300, 320}, 90, 130);
    // 130 is the wider of the switch's two texts, so the lane's right edge allows for the longer
    // one. This gives 812.
    const float texts_left = 1000 - 46 - 12 - 130;
    EXPECT_FLOAT_EQ(g.ltc2_right, texts_left - 30);
    // LTC 2's text is placed so that it ends exactly at ltc2_right (782), which puts its left edge
    // at 462.
    EXPECT_FLOAT_EQ(g.text_x[1] + 320, g.ltc2_right);
    // LTC 1's text starts left of the area by the digit inset, so the digits themselves line up
    // with the area's edge.
    EXPECT_FLOAT_EQ(g.text_x[0], -ui::digit_inset(60));
    // The divider sits at the rounded midpoint of the gap between the end of LTC 1's text and the
    // start of LTC 2's text.
    EXPECT_FLOAT_EQ(g.divider_x, std::round((g.text_x[0] + 300 + g.text_x[1]) / 2));
    EXPECT_FLOAT_EQ(g.box_x[0], 0);
    EXPECT_FLOAT_EQ(g.box_x[1], g.text_x[1]);  // LTC 2's digits are not moved
}

TEST_F(MainView, BadgePerLaneState) {
    struct Case {
        LtcState state;
        bool listening;
        ui::Badge want;
    };
    // The grey "Not started" badge is expected whenever the app is not listening, whatever the
    // state, and for an Off lane even while listening.
    const ui::Badge off{"Not started", theme::TEXT_SECONDARY, theme::rgb(0x23262d)};
    const Case cases[] = {
        {LtcState::Live, false, off},
        {LtcState::Off, true, off},
        {LtcState::Waiting, true, {"Waiting for LTC", theme::ACCENT_ORANGE, theme::premultiplied(29, 9, 4, 30)}},
        {LtcState::Live, true, {"LTC live", theme::rgb(0xff0000), theme::premultiplied(40, 0, 0, 40)}},
        {LtcState::Lost, true, {"LTC lost", theme::ERROR_RED, theme::premultiplied(37, 17, 17, 38)}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::lane_badge(c.state, c.listening), c.want) << int(c.state);
    // The live fill is #ff0000 at 16 % as ImGui blends it: straight alpha 40.
    EXPECT_EQ(theme::premultiplied(40, 0, 0, 40), IM_COL32(255, 0, 0, 40));
}

TEST_F(MainView, FrameRateTextAndMismatchWarning) {
    using model::FpsMode;
    const char* hover =
        "The frame-rate setting doesn't match the LTC signal, so cues fire at the wrong time. Switch to Auto detect "
        "or the signal's rate.";
    struct Case {
        worker::LaneStatus lane;
        FpsMode setting;
        bool listening;
        const char* text;
        bool warning;
    };
    // A rate appears only when the lane has one: a lane that is Waiting with no fps shows "— fps".
    // A 30 fps lane flagged as drop-frame is shown as 29.97 DF.
    const Case cases[] = {
        {lane(LtcState::Live, 25, 25), FpsMode::Auto, true, "25 fps", false},
        {lane(LtcState::Live, 30, 30, true), FpsMode::Auto, true, "29.97 DF fps", false},
        {lane(LtcState::Live, 30, 30, false), FpsMode::Fps30, true, "30 fps", false},
        {lane(LtcState::Waiting), FpsMode::Auto, true, "— fps", false},
        {lane(LtcState::Live, 25, 30), FpsMode::Fps25, true, "⚠ Set 25 fps, receiving 30", true},
        {lane(LtcState::Live, 25, 30), FpsMode::Fps25, false, "25 fps", false},  // not listening: no warning
        {lane(LtcState::Live, 24, std::nullopt), FpsMode::Fps24, true, "24 fps", false},  // nothing detected yet
    };
    for (const Case& c : cases) {
        // A warning appears only when listening, when a rate has been detected, and when that rate
        // differs from the chosen setting. Otherwise the text falls back to the lane's own rate.
        auto got = ui::rate_item(c.lane, c.setting, c.listening);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.warning, c.warning) << c.text;
        // The colour follows the warning flag: orange for a mismatch and secondary text otherwise.
        // A hover text exists only for the warning.
        EXPECT_EQ(got.colour, c.warning ? theme::ACCENT_ORANGE : theme::TEXT_SECONDARY) << c.text;
        if (c.warning) EXPECT_STREQ(got.hover, hover);
        else EXPECT_EQ(got.hover, nullptr);
    }
}

TEST_F(MainView, CuesWithFramesBeyondTheRate) {
    const std::vector<model::Cue> cues = {
        cue("00:00:10:27"),                          // beyond 25
        cue("00:00:11:25"),                          // beyond 25 (frame 25 does not exist)
        cue("00:00:12:24"),                          // fine
        cue("00:00:13:28", "", 1, true),             // skipped
        cue("00:00:14:29", "", 2),                   // LTC 2's
        cue("00:00:15:29", "", 0),                   // lane 0 counts as LTC 1
        cue("not a time"),
    };
    // Lane index 0 counts LTC 1's cues, and a cue with ltc 0 counts as LTC 1. Skipped cues and
    // unparseable times are ignored. At 25 fps, frames 27, 25 and 29 count, which gives 3.
    EXPECT_EQ(ui::frames_beyond(cues, 0, 25), 3u);
    // Lane index 1 counts only LTC 2's cue, whose frame 29 is beyond 25.
    EXPECT_EQ(ui::frames_beyond(cues, 1, 25), 1u);
    // No frame in the list reaches 30, so at 30 fps the count is zero.
    EXPECT_EQ(ui::frames_beyond(cues, 0, 30), 0u);

    // The check rate: the detected one, else the lane's; nothing while not listening.
    struct Case {
        worker::LaneStatus lane;
        bool listening;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {lane(LtcState::Live, 30, 25), true, "⚠ 3 cue(s) have frames beyond 25 fps"},
        {lane(LtcState::Live, 25, std::nullopt), true, "⚠ 3 cue(s) have frames beyond 25 fps"},
        {lane(LtcState::Live, 24, 30), true, std::nullopt},
        {lane(LtcState::Live, 25, 25), false, std::nullopt},
        {lane(LtcState::Waiting), true, std::nullopt},
    };
    for (const Case& c : cases) {
        auto w = ui::frames_beyond_warning(cues, 0, c.lane, c.listening);
        EXPECT_EQ(w ? std::optional<std::string>(w->text) : std::nullopt, c.text);
        if (w) {
            EXPECT_STREQ(w->hover, "These frame numbers don't exist at this rate; the cue fires at frame 0 of the next "
                                   "second instead.");
        }
    }
}

TEST_F(MainView, LookaheadUnderLtc1Only) {
    // A positive value reads as early and a negative one as late, with the sign dropped. Zero
    // gives no text.
    EXPECT_EQ(ui::lookahead_text(3, 0), "3 fr early");
    EXPECT_EQ(ui::lookahead_text(-2, 0), "2 fr late");
    EXPECT_EQ(ui::lookahead_text(0, 0), std::nullopt);
    // Only lane index 0 (LTC 1) gets a lookahead text.
    EXPECT_EQ(ui::lookahead_text(3, 1), std::nullopt);
    // The magnitude of INT32_MIN does not fit in an int32_t, so this case checks that it is
    // printed as 2147483648 and not overflowed.
    EXPECT_EQ(ui::lookahead_text(INT32_MIN, 0), "2147483648 fr late");
    i18n::set_lang(Lang::ZhHant);
    EXPECT_EQ(ui::lookahead_text(3, 0), "提早 3 格");
    EXPECT_EQ(ui::lookahead_text(-2, 0), "延後 2 格");
    EXPECT_STREQ(ui::auto_trigger_state(true), "依時間碼切換");
    EXPECT_STREQ(ui::auto_trigger_state(false), "已暫停（只監看，不送出）");
}

// ---- Audio input section ----

TEST_F(MainView, DiagnosisLinePerLaneStateAndMeter) {
    // This start point is 100 s after the clock's epoch, so the -5s case below stays a valid time
    // point.
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    // The three counts are named samples, edges and frames. Each diagnosis step below requires one
    // more of them to be non-zero.
    const ui::MeterCounts none{}, samples{4800, 0, 0}, edges{4800, 90, 0}, frames{4800, 900, 12};
    struct Case {
        size_t lane;
        LtcState state;
        bool listening;
        std::chrono::milliseconds after;
        ui::MeterCounts meter;
        std::optional<std::string> text;
        ImU32 colour;
    };
    const char* no_samples =
        "No samples: no audio coming in (device not open, wrong device, or microphone permission denied)";
    const Case cases[] = {
        {0, LtcState::Waiting, true, 1500ms, none, std::nullopt, 0},  // 1.5 s: not yet
        {0, LtcState::Waiting, true, 1501ms, none, no_samples, theme::TEXT_SECONDARY},
        {1, LtcState::Waiting, true, 1501ms, none, no_samples, theme::TEXT_SECONDARY},
        {0, LtcState::Waiting, true, 5s, samples,
         "Samples but no signal: this channel is silent or too quiet (wrong channel, cable not connected, or level "
         "too low)",
         theme::TEXT_SECONDARY},
        {0, LtcState::Waiting, true, 5s, edges, "Signal but no timecode: not LTC, or level too low",
         theme::TEXT_SECONDARY},
        {0, LtcState::Waiting, true, 5s, frames, "Receiving timecode", theme::TEXT_SECONDARY},
        {0, LtcState::Lost, true, 0ms, frames,
         "No timecode for over 750 ms: source stopped, cable loose, or wrong channel", theme::ERROR_RED},
        {1, LtcState::Lost, true, 0ms, frames, "LTC 2: no timecode for over 750 ms", theme::ERROR_RED},
        {0, LtcState::Live, true, 5s, none, std::nullopt, 0},
        {0, LtcState::Off, true, 5s, none, std::nullopt, 0},
        {0, LtcState::Lost, false, 5s, none, std::nullopt, 0},
        {0, LtcState::Waiting, true, -5s, none, std::nullopt, 0},  // the clock reads earlier: no time passed
    };
    for (const Case& c : cases) {
        // t0 is when waiting began, and t0 + after is now.
        auto got = ui::diagnosis(c.lane, c.state, c.listening, t0, t0 + c.after, c.meter, 750);
        ASSERT_EQ(got.has_value(), c.text.has_value()) << int(c.state) << " " << c.after.count();
        if (got) {
            EXPECT_EQ(got->text, *c.text);
            EXPECT_EQ(got->colour, c.colour);
        }
    }
}

TEST_F(MainView, ChannelCountsAndLabels) {
    const std::vector<audio::DeviceInfo> devices = {{"Built-in", 2, 48000}, {"Desk", 4, 48000}, {"Mic", 1, 44100}};
    model::Settings s;
    s.device = "Desk";
    s.device2 = "Mic";
    struct Case {
        std::string device, device2;
        ui::OpenInputs open;
        const std::vector<audio::DeviceInfo>* list;
        size_t ltc1, ltc2;
    };
    const std::vector<audio::DeviceInfo> none;
    const Case cases[] = {
        {"Desk", "Mic", {}, &devices, 4, 1},
        {"", "", {}, &devices, 2, 2},                  // the first listed device is the default
        {"Gone", "Gone too", {}, &devices, 2, 2},      // not listed: 2
        {"Desk", "", {}, &none, 2, 2},
        {"Desk", "Desk", {6, std::nullopt, false}, &devices, 6, 6},  // listening: the open input's count
        {"Desk", "Mic", {6, 3, false}, &devices, 6, 3},
        {"Desk", "Mic", {6, std::nullopt, false}, &devices, 6, 1},   // LTC 2's own device did not open
        {"Desk", "Mic", {std::nullopt, std::nullopt, true}, &devices, 2, 2},  // WAV test mode
        {"Desk", "Mic", {1, std::nullopt, true}, &devices, 1, 1},
    };
    for (const Case& c : cases) {
        s.device = c.device;
        s.device2 = c.device2;
        EXPECT_EQ(ui::ltc1_channels(s, *c.list, c.open), c.ltc1) << c.device << "/" << c.device2;
        EXPECT_EQ(ui::ltc2_channels(s, *c.list, c.open), c.ltc2) << c.device << "/" << c.device2;
    }

    EXPECT_EQ(ui::channel_choices(1), (std::vector<std::string>{"Channel 1"}));
    // The label shows the zero-based index plus one and marks it missing when the index is not
    // below the count.
    EXPECT_EQ(ui::channel_label(1, 1), "Channel 2 (missing)");  // a saved channel 1 on a mono device
    EXPECT_EQ(ui::channel_choices(2), (std::vector<std::string>{"Left (1)", "Right (2)"}));
    EXPECT_EQ(ui::channel_choices(4), (std::vector<std::string>{"Channel 1", "Channel 2", "Channel 3", "Channel 4"}));
    // A count of zero still offers one channel, so the combo is never empty.
    EXPECT_EQ(ui::channel_choices(0), (std::vector<std::string>{"Channel 1"}));
    EXPECT_EQ(ui::channel_label(2, 2), "Channel 3 (missing)");
    i18n::set_lang(Lang::ZhHant);
    EXPECT_EQ(ui::channel_choices(2), (std::vector<std::string>{"左（1）", "右（2）"}));
    EXPECT_EQ(ui::channel_label(4, 4), "第 5 軌（不存在）");
}

TEST_F(MainView, DeviceComboTextsAndChoices) {
    const std::vector<audio::DeviceInfo> devices = {{"Built-in", 2, 48000}, {"Desk", 4, 48000}};
    struct Case {
        const char* setting;
        const std::vector<audio::DeviceInfo>* list;
        bool pending;
        const char* want;
    };
    const std::vector<audio::DeviceInfo> none;
    // While the device list is pending, the saved name is shown as is, and an empty name reads
    // "System default".
    const Case cases[] = {
        {"", &devices, true, "System default"},   // before the list is read
        {"Desk", &none, true, "Desk"},
        {"Desk", &devices, false, "Desk"},
        {"Gone", &devices, false, "Gone (not connected)"},
        {"", &devices, false, "Built-in (system default)"},
        {"", &none, false, "(no input device)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::device_preview(c.setting, *c.list, c.pending), c.want) << c.setting;

    const std::vector<ui::DeviceChoice> want = {
        {"", "System default (Built-in)"}, {"Built-in", "Built-in  ·  2 ch"}, {"Desk", "Desk  ·  4 ch"}};
    EXPECT_EQ(ui::device_choices(devices), want);
    // With no devices there is no choice at all, not even the system default.
    EXPECT_TRUE(ui::device_choices({}).empty());
    // The file name is the text after the last '/'.
    EXPECT_EQ(ui::file_name("/tmp/shows/ltc 25.wav"), "ltc 25.wav");
    EXPECT_EQ(ui::file_name("ltc.wav"), "ltc.wav");
}

TEST_F(MainView, InputEditsSaveAndReopen) {
    using E = ui::Effects;
    const E reopen = effects({&E::mark_settings, &E::restart_listening});
    const std::vector<audio::DeviceInfo> devices = {{"Built-in", 2, 48000}, {"Desk", 4, 48000}, {"Mic", 1, 48000}};
    struct Case {
        const char* from;
        uint64_t channel;
        const char* to;
        uint64_t channel_after;
        E follows;
    };
    // The rule behind these rows: the channel is kept only while it is below the new device's
    // channel count, and otherwise it resets to 0. Desk's channel 3 does not exist on Built-in's
    // two channels, and Mic has only channel 0.
    const Case cases[] = {
        {"Desk", 3, "Built-in", 0, reopen},  // four channels to two: channel 4 does not exist there
        {"Built-in", 1, "Desk", 1, reopen},
        {"Desk", 1, "Mic", 0, reopen},
        {"Desk", 1, "", 1, reopen},           // the default is the first listed, two channels
        {"Desk", 3, "Gone", 0, reopen},       // an unlisted name counts two channels
        {"Desk", 3, "Desk", 3, {}},           // the same device: nothing
    };
    for (const Case& c : cases) {
        model::Settings s;
        s.device = c.from;
        s.channel = c.channel;
        EXPECT_EQ(ui::choose_device(s, c.to, devices), c.follows) << c.from << " -> " << c.to;
        EXPECT_EQ(s.device, c.to);
        EXPECT_EQ(s.channel, c.channel_after) << c.from << " -> " << c.to;
    }

    model::Settings s;
    // A new channel is saved and restarts listening. Choosing the same channel again does nothing.
    EXPECT_EQ(ui::choose_channel(s, 1), reopen);
    EXPECT_EQ(s.channel, 1u);
    EXPECT_EQ(ui::choose_channel(s, 1), E{});
    s.device2 = "Mic";
    // The LTC 2 row compares the device and channel it ends with against s.device2 and s.channel2.
    // Any difference reopens the input.
    EXPECT_EQ(ui::ltc2_row_done(s, "Mic", s.channel2), E{});
    EXPECT_EQ(ui::ltc2_row_done(s, "Desk", s.channel2), reopen);
    EXPECT_EQ(ui::ltc2_row_done(s, "Mic", s.channel2 + 1), reopen);

    E start, stop;
    start.listen = true;
    stop.listen = false;
    // The effect asks for the opposite of the current listening state.
    EXPECT_EQ(ui::listen_clicked(false), start);
    EXPECT_EQ(ui::listen_clicked(true), stop);
    EXPECT_EQ(ui::refresh_devices(), effects({&E::list_devices}));
}

TEST_F(MainView, SameChannelWarningAndListenButton) {
    model::Settings s;
    s.device = "Desk";
    s.device2 = "Desk";
    s.channel = 1;
    s.channel2 = 1;
    // The warning needs the same device and the same channel on both lanes.
    EXPECT_TRUE(ui::same_channel(s, false));
    s.channel2 = 0;
    EXPECT_FALSE(ui::same_channel(s, false));
    s.channel2 = 1;
    s.device2 = "Mic";
    EXPECT_FALSE(ui::same_channel(s, false));
    // When the WAV flag is set, both lanes read the same file, so matching channels warn even on
    // different devices.
    EXPECT_TRUE(ui::same_channel(s, true));  // a WAV file feeds both

    auto idle = ui::listen_look(false);
    EXPECT_STREQ(idle.text, "Start listening");
    EXPECT_EQ(idle.text_colour, theme::rgb(0x0b1f18));
    EXPECT_EQ(idle.fill, theme::ACCENT_GREEN);
    auto on = ui::listen_look(true);
    EXPECT_STREQ(on.text, "Stop listening");
    EXPECT_EQ(on.text_colour, theme::ERROR_RED);
    // This is the error red #f87171 at 16 % alpha (40), premultiplied as in the live badge.
    EXPECT_EQ(on.fill, theme::premultiplied(39, 18, 18, 40));  // #f87171 at 16 %
}

// ---- Connection grid ----

TEST_F(MainView, FrameRateChoicesAndEdits) {
    using E = ui::Effects;
    using model::FpsMode;
    std::vector<std::string> labels;
    for (auto c : ui::fps_choices()) labels.emplace_back(c.label);
    // The labels come in the order of the combo's rows, with Auto detect first.
    EXPECT_EQ(labels, (std::vector<std::string>{"Auto detect", "24", "25", "30"}));

    model::Settings s;
    // Default settings already use Auto, so choosing it again is a no-op.
    EXPECT_EQ(ui::choose_fps(s, FpsMode::Auto), E{});  // the rate already set sends nothing
    EXPECT_EQ(ui::choose_fps(s, FpsMode::Fps25), effects({&E::send_fps, &E::mark_settings, &E::restart_listening}));
    EXPECT_EQ(s.fps, FpsMode::Fps25);
    // After a change to 25, returning to Auto is itself a change, so the rate is sent again.
    EXPECT_EQ(ui::choose_fps(s, FpsMode::Auto).send_fps, true);

    // Typing saves only; leaving the field sends the target and reads the deck list again.
    EXPECT_EQ(ui::host_edited(), effects({&E::mark_settings}));
    EXPECT_EQ(ui::host_left(), effects({&E::send_target, &E::deck_fetch}));
    EXPECT_EQ(ui::port_changed(), effects({&E::send_target, &E::mark_settings}));
}

TEST_F(MainView, FurtherMachinesSummary) {
    std::vector<model::Target> targets = {
        {true, "192.168.1.20", 7000, "Left"},
        {true, " 192.168.1.21 ", 7000, ""},
        {true, "arena-b.local", 7000, "By name"},  // not an address: the worker does not send there
        {false, "192.168.1.22", 7000, "Off"},
        {true, "::1", 7001, "  Six  "},
        {true, "", 7000, "Empty"},
    };
    // Only enabled targets with an address are listed. Addresses and names are trimmed. A host
    // name is left out, and an empty name leaves only address:port.
    EXPECT_EQ(ui::target_summary(targets),
              (std::vector<std::string>{"Left  192.168.1.20:7000", "192.168.1.21:7000", "Six  ::1:7001"}));
    targets.pop_back();
    targets.pop_back();
    // Removing the empty entry and "::1" leaves two listed targets, so the count text reads "+2
    // more".
    EXPECT_EQ(i18n::msg_more_targets(i18n::Num(ui::target_summary(targets).size())), "+2 more");
    EXPECT_TRUE(ui::target_summary({}).empty());
}

// ---- Log and the regions ----

TEST_F(MainView, LogRowsAndTheRegionsHeights) {
    // A row is the time, two spaces, then the message. Error rows are red and the others use
    // secondary text.
    EXPECT_EQ(ui::log_row({"12:00:01", "Sent", false}), (ui::LogRow{"12:00:01  Sent", theme::TEXT_SECONDARY}));
    EXPECT_EQ(ui::log_row({"12:00:02", "Failed", true}), (ui::LogRow{"12:00:02  Failed", theme::ERROR_RED}));

    // Only a shown log reserves height. For a gap of 8 the reserve is 71.
    EXPECT_FLOAT_EQ(ui::log_reserve(true, 8), 71);
    EXPECT_FLOAT_EQ(ui::log_reserve(false, 8), 0);
    EXPECT_FLOAT_EQ(ui::cue_panel_height(500, 71), 429);
    EXPECT_FLOAT_EQ(ui::cue_panel_height(500, 0), 500);  // the log's height goes to the cue list
    // The cue list gets the available height less the log's reserve, but never less than 160. Here
    // 200 − 71 = 129 is raised to 160.
    EXPECT_FLOAT_EQ(ui::cue_panel_height(200, 71), 160);
    // A negative height also falls to the 160 floor.
    EXPECT_FLOAT_EQ(ui::cue_panel_height(-10, 71), 160);
}
