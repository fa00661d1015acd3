// The frame's time-based duties against a fake clock.
#include <gtest/gtest.h>

#include "app.h"

using namespace std::chrono_literals;
using app::Instant;
namespace timers = app::timers;

namespace {

const Instant T0 = Instant{} + 1000s;

worker::LaneStatus lane(worker::LtcState state, uint32_t frames) {
    worker::LaneStatus s;
    s.state = state;
    s.tc = tc::Tc{1, 0, 0, frames};
    return s;
}

model::Cue cue(std::string id) {
    model::Cue c;
    c.id = std::move(id);
    return c;
}

}  // namespace

TEST(Timers, ElapsedIsStrictAndNeverDueBackwards) {
    EXPECT_FALSE(timers::elapsed_more(T0, T0 + 300ms, 300ms));
    EXPECT_TRUE(timers::elapsed_more(T0, T0 + 300ms + 1ns, 300ms));
    EXPECT_FALSE(timers::elapsed_more(T0, T0 - 1h, 300ms));  // the clock reads earlier
}

TEST(Timers, SettingsSavedOnceAfterABurst) {
    // Three changes 0.1 s apart: one save, just over 0.3 s after the third.
    std::optional<Instant> dirty;
    int saves = 0;
    std::optional<Instant> saved_at;
    for (auto t = T0; t < T0 + 2s; t += 10ms) {
        if (t == T0 || t == T0 + 100ms || t == T0 + 200ms) dirty = t;
        if (timers::settings_save_due(dirty, t)) {
            ++saves;
            saved_at = t;
            dirty.reset();
        }
    }
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(saved_at, T0 + 510ms);
    EXPECT_FALSE(timers::settings_save_due(std::nullopt, T0 + 1h));
}

TEST(Timers, BackupBaselineThenOneWriteAfterSixtySeconds) {
    using timers::BackupStep;
    // Frame 1 takes the baseline.
    EXPECT_EQ(timers::backup_step(7, 0, std::nullopt, T0), BackupStep::Baseline);
    // Unchanged show: never.
    EXPECT_EQ(timers::backup_step(7, 7, T0, T0 + 1h), BackupStep::Nothing);
    // Edits at 10 s and 50 s: the first frame past 60 s writes one backup.
    EXPECT_EQ(timers::backup_step(8, 7, T0, T0 + 10s), BackupStep::Nothing);
    EXPECT_EQ(timers::backup_step(9, 7, T0, T0 + 50s), BackupStep::Nothing);
    EXPECT_EQ(timers::backup_step(9, 7, T0, T0 + 60s), BackupStep::Nothing);
    EXPECT_EQ(timers::backup_step(9, 7, T0, T0 + 60s + 1ms), BackupStep::Write);
    EXPECT_EQ(timers::backup_step(9, 7, T0, T0 - 1s), BackupStep::Nothing);
}

TEST(Timers, UpdateChecks) {
    struct Case {
        std::optional<Instant> last;
        double input_time;
        bool listening;
        Instant now;
        bool start;
        std::chrono::seconds repaint;
    } cases[] = {
        {std::nullopt, 4.9, false, T0, false, 1s},       // too early after launch
        {std::nullopt, 5.0, false, T0, false, 1s},       // strictly more than 5 s
        {std::nullopt, 5.01, false, T0, true, 600s},     // the first check
        {std::nullopt, 50.0, true, T0, false, 1s},       // waits while listening
        {T0, 50.0, false, T0 + 12h, false, 600s},        // not yet 12 h
        {T0, 50.0, false, T0 + 12h + 1ms, true, 600s},   // every 12 h
        {T0, 50.0, true, T0 + 13h, false, 600s},         // due, but listening
        {T0, 50.0, false, T0 - 1h, false, 600s},         // clock behind
    };
    for (const auto& c : cases) {
        auto step = timers::update_check_step(c.last, c.input_time, c.listening, c.now);
        EXPECT_EQ(step.start, c.start) << c.input_time;
        EXPECT_EQ(step.repaint_after, c.repaint) << c.input_time;
    }
}

TEST(Timers, MeterHoldsThenDecays) {
    float shown = 0;
    Instant at = T0;
    timers::meter_step(0.8f, shown, at, T0);
    EXPECT_FLOAT_EQ(shown, 0.8f);
    EXPECT_EQ(at, T0);
    // Held for 120 ms, then 15 % per frame.
    timers::meter_step(0.0f, shown, at, T0 + 33ms);
    timers::meter_step(0.0f, shown, at, T0 + 120ms);
    EXPECT_FLOAT_EQ(shown, 0.8f);
    timers::meter_step(0.0f, shown, at, T0 + 121ms);
    EXPECT_FLOAT_EQ(shown, 0.68f);
    timers::meter_step(0.0f, shown, at, T0 + 154ms);
    EXPECT_FLOAT_EQ(shown, 0.578f);
    // A smaller peak does not cut the falling level; a larger one replaces it.
    timers::meter_step(0.1f, shown, at, T0 + 200ms);
    EXPECT_FLOAT_EQ(shown, 0.578f * 0.85f);
    timers::meter_step(0.9f, shown, at, T0 + 233ms);
    EXPECT_FLOAT_EQ(shown, 0.9f);
    // A clock reading before the last peak keeps the level.
    timers::meter_step(0.0f, shown, at, T0);
    EXPECT_FLOAT_EQ(shown, 0.9f);
    // An unused meter stays at 0.
    float idle = 0;
    Instant idle_at = T0;
    for (int i = 1; i < 10; ++i) timers::meter_step(0.0f, idle, idle_at, T0 + i * 1s);
    EXPECT_EQ(idle, 0.0f);
}

TEST(Timers, StatusHeldAcrossARestart) {
    worker::Shared kept;
    kept.lanes = {lane(worker::LtcState::Live, 10), lane(worker::LtcState::Lost, 3)};
    kept.playing = {"a"};
    std::optional<worker::Shared> snap = kept;

    worker::Shared now;
    now.lanes = {lane(worker::LtcState::Waiting, 0), lane(worker::LtcState::Live, 20)};
    // Within 0.4 s: the waiting lane shows the kept status, the live one its own, the empty list the kept one.
    worker::Shared copy = now;
    EXPECT_TRUE(timers::hold_status(copy, snap, T0, T0 + 399ms));
    EXPECT_EQ(copy.lanes[0], kept.lanes[0]);
    EXPECT_EQ(copy.lanes[1], now.lanes[1]);
    EXPECT_EQ(copy.playing, kept.playing);
    // A playing list of its own stays.
    copy = now;
    copy.playing = {"b"};
    EXPECT_TRUE(timers::hold_status(copy, snap, T0, T0 - 5s));  // clock behind: still holding
    EXPECT_EQ(copy.playing, std::vector<std::string>{"b"});
    // At 0.4 s the hold ends and the kept copy is dropped.
    copy = now;
    EXPECT_FALSE(timers::hold_status(copy, snap, T0, T0 + 400ms));
    EXPECT_FALSE(snap.has_value());
    EXPECT_EQ(copy.lanes[0], now.lanes[0]);
    EXPECT_FALSE(timers::hold_status(copy, snap, T0, T0 + 1ms));
}

TEST(Timers, ScrollTargetIsTheFirstNewlyPlayingCue) {
    std::vector<model::Cue> cues = {cue("a"), cue("b"), cue("c"), cue("d")};
    std::vector<std::string> seen;
    std::optional<std::string> target;

    // Two start together: the earlier in the list wins, whatever order the worker reports.
    timers::scroll_step(cues, {"c", "b"}, seen, target);
    EXPECT_EQ(target, "b");
    EXPECT_EQ(seen, (std::vector<std::string>{"c", "b"}));

    // Unchanged list: nothing happens (the table has taken the target meanwhile).
    target.reset();
    timers::scroll_step(cues, {"c", "b"}, seen, target);
    EXPECT_FALSE(target.has_value());

    // One more starts: only the new one counts.
    timers::scroll_step(cues, {"b", "c", "d"}, seen, target);
    EXPECT_EQ(target, "d");

    // Some stop: no new cue, the old target stays.
    timers::scroll_step(cues, {"d"}, seen, target);
    EXPECT_EQ(target, "d");
    target.reset();
    timers::scroll_step(cues, {}, seen, target);
    EXPECT_FALSE(target.has_value());
    // After an empty list every playing cue is new again.
    timers::scroll_step(cues, {"c"}, seen, target);
    EXPECT_EQ(target, "c");
}
