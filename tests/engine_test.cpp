/*
 * Tests of the cue engine and the Arena deck helpers, driven through a recording sink so that
 * every log line and every OSC send can be compared as text in call order. The `Lane` harness
 * mimics the worker loop: it resets any due fades against a fake millisecond clock, then ticks the
 * engine with a parsed timecode or fires a manual batch, and returns what the sink recorded. The
 * tests pin how cues become entries and in what order they fire, how jumps and starts mid-show
 * replay state, how deck selects are timed, and how layer ends, fades, LTC loss and return behave.
 * They also pin the deck-name lookups and the log texts in English and Traditional Chinese.
 */
#include "engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "i18n.h"

using engine::Engine;
using model::Action;
using Lines = std::vector<std::string>;

namespace {

// Records everything in call order: sends as "@<delay> <message>", log lines as they are.
struct Rec : engine::Sink {
    // Shared log of everything the engine emitted since the last `take()`.
    Lines out;
    void log(std::string text) override { out.push_back(std::move(text)); }
    // A send is recorded as "@<delay> " plus the message's own description, so expected lines
    // carry the delay the engine asked for, not when the message would leave.
    void send(osc::Msg msg, uint32_t delay_ms) override {
        out.push_back("@" + std::to_string(delay_ms) + " " + msg.describe());
    }
    // Empties `out` and hands back what it held, so each step of a test sees only its own output.
    Lines take() { return std::exchange(out, {}); }
};

// Builds a cue from the given fields only; every other field keeps the `model::Cue` default, so
// hold, ends, fades and deck must be set by the caller.
model::Cue make(std::string id, std::string time, Action action, std::string label = "") {
    model::Cue c;
    c.id = std::move(id);
    c.time = std::move(time);
    c.action = action;
    c.label = std::move(label);
    return c;
}

// The label is the id, which is why log lines read "A → …" for a cue named "A".
model::Cue column(std::string id, std::string time, uint32_t col, uint32_t deck = 1) {
    auto c = make(id, std::move(time), Action::Column, id);
    c.column = col;
    c.deck = deck;
    return c;
}

// The clip's slot goes into the cue's `column` field; the layer is kept separately.
model::Cue clip(std::string id, std::string time, uint32_t layer, uint32_t slot, uint32_t deck = 1) {
    auto c = make(id, std::move(time), Action::Clip, id);
    c.layer = layer;
    c.column = slot;
    c.deck = deck;
    return c;
}

// Three sends that make a momentary trigger at `at`: 0 then 1 at the same delay, then 0 again 30
// ms later, e.g. pulse(DIS, 60) gives "@60 … 0", "@60 … 1", "@90 … 0".
Lines pulse(const std::string& addr, uint32_t at = 0) {
    return {"@" + std::to_string(at) + " " + addr + " 0", "@" + std::to_string(at) + " " + addr + " 1",
            "@" + std::to_string(at + 30) + " " + addr + " 0"};
}

// Concatenates expected-output pieces in the order given.
Lines cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One LTC lane driven as the worker drives it: each cycle the fade resets with the fake clock,
// then the tick. Frames are 1000/fps ms apart.
struct Lane {
    Engine eng;
    Rec rec;
    // Fake milliseconds handed to `reset_due_fades`; starting at 1000 keeps it away from zero, and
    // the fade cases below count from it.
    uint64_t clock = 1000;

    // The frame rate is assigned before the cues are loaded, and `Options` is moved into the
    // engine, so later changes go through `eng.opts`.
    explicit Lane(std::vector<model::Cue> cues, model::Options o = {}, uint32_t fps = 25) : eng(std::move(o)) {
        eng.fps = fps;
        eng.set_cues(cues);
    }

    // Fades due by the current clock are reset before the tick, so a reset and a cue on the same
    // frame come out reset first; the clock then advances one frame, 40 ms at 25 fps.
    Lines at(const std::string& t) {
        eng.reset_due_fades(clock, rec);
        eng.tick(*tc::Tc::parse(t), rec);
        clock += 1000 / eng.fps;
        return rec.take();
    }

    // Frame by frame from `from` to `to`; the output of every frame that had any.
    std::map<std::string, Lines> run(const std::string& from, const std::string& to) {
        // Only frames that produced output are kept, keyed by their timecode text, so a quiet
        // frame simply has no entry in the expected map.
        std::map<std::string, Lines> got;
        tc::Tc t = *tc::Tc::parse(from);
        for (;;) {
            // Both ends are included: `from` is ticked first and the loop stops only after ticking
            // a frame equal to `to`, so `to` must be reachable by single-frame steps from `from`.
            if (auto o = at(t.to_string()); !o.empty()) got[t.to_string()] = o;
            if (t == *tc::Tc::parse(to)) break;
            t = t.shift(1, eng.fps, false);
        }
        return got;
    }

    // A manual fire goes through the same fade reset first; the clock then jumps a full second, so
    // a fire at clock 1000 is followed by one at 2000.
    Lines fire(std::vector<model::Cue> batch, std::string_view why = "Manual") {
        eng.reset_due_fades(clock, rec);
        eng.fire(std::move(batch), why, rec);
        clock += 1000;
        return rec.take();
    }
};

// Select of deck 1 with no delay, sent whenever a cue targets deck 1 that is already the known
// deck.
const std::string SEL1 = "@0 /composition/decks/1/select 1";
// Address of the clear-all trigger, always sent as a pulse.
const std::string DIS = "/composition/disconnectall";

class EngineTest : public ::testing::Test {
protected:
    // English is forced for each test so the expected texts match; `ChineseLines` switches
    // language itself.
    void SetUp() override { i18n::set_lang(i18n::Lang::En); }
    // Each test ends with the language set to Traditional Chinese, whatever it was set to during
    // the test.
    void TearDown() override { i18n::set_lang(i18n::Lang::ZhHant); }
};

// A column at 10 s, a clip on layer 2 at 20 s, a column at 30 s.
std::vector<model::Cue> abc(bool b_held = false) {
    // B is a clip on layer 2, slot 3; with `b_held` set it survives the later column C instead of
    // being dropped from the active list.
    auto b = clip("B", "00:00:20:00", 2, 3);
    b.hold = b_held;
    return {column("A", "00:00:10:00", 1), b, column("C", "00:00:30:00", 2)};
}

}  // namespace

// Pins `Entry::from_cue`: which end layers survive conversion and which cue times reject the cue
// outright.
TEST_F(EngineTest, EntriesFromCues) {
    auto c3 = clip("c3", "00:00:01:00", 3, 1);
    // A clip keeps only the end on its own layer, so the layer 2 end is dropped and {3, 600}
    // stays; the key counts hundreds per second plus the frame, so 00:00:06:00 becomes 600.
    c3.ends = {{2, "00:00:05:00"}, {3, "00:00:06:00"}};
    auto col = column("col", "00:00:01:00", 1);
    // For a column, the layer 0 end and the end with an unparsable time are dropped, leaving
    // layers 1 and 2.
    col.ends = {{0, "00:00:05:00"}, {2, "00:00:06:00"}, {4, "soon"}};
    auto c0 = clip("c0", "00:00:01:00", 0, 1);
    c0.ends = {{0, "00:00:05:00"}, {1, "00:00:05:00"}};
    auto clr = make("clr", "00:00:01:00", Action::ClearLayer);
    // A layer clear takes no ends at all, even on a valid layer.
    clr.ends = {{1, "00:00:05:00"}};

    using E = engine::EndKey;
    const auto e3 = engine::Entry::from_cue(c3);
    const auto ecol = engine::Entry::from_cue(col);
    const auto e0 = engine::Entry::from_cue(c0);
    const auto eclr = engine::Entry::from_cue(clr);
    ASSERT_TRUE(e3 && ecol && e0 && eclr);
    EXPECT_EQ(e3->ends, (std::vector<E>{{3, 600}}));
    EXPECT_EQ(ecol->ends, (std::vector<E>{{1, 500}, {2, 600}}));
    EXPECT_EQ(e0->ends, (std::vector<E>{{1, 500}}));  // end layer 0 never matches
    EXPECT_TRUE(eclr->ends.empty());
    // 00:00:01:00 gives key 100: one second times 100, plus frame 0.
    EXPECT_EQ(ecol->key, 100u);
    // An hour of 25 and an empty time both make `from_cue` return nothing, so such cues never
    // become entries.
    EXPECT_FALSE(engine::Entry::from_cue(make("x", "25:00:00:00", Action::Column)));
    EXPECT_FALSE(engine::Entry::from_cue(make("x", "", Action::Column)));
}

// `set_cues` drops skipped cues and cues whose time gives no entry, then orders what is left by
// key, keeping list order among equal keys.
TEST_F(EngineTest, SetCuesSkipsAndKeepsListOrder) {
    auto skipped = column("skip", "00:00:01:00", 1);
    skipped.skip = true;
    Engine e({});
    e.set_cues({column("late", "00:00:09:00", 1), column("x", "00:00:02:00", 1), skipped,
                make("bad", "25:00:00:00", Action::Clear), column("y", "00:00:02:00", 1), make("none", "", Action::Clear)});
    std::vector<std::string> ids;
    for (const auto& en : e.entries) ids.push_back(en.cue.id);
    // x and y share key 200 and stay in list order; late, at 900, moves behind them though it was
    // listed first.
    EXPECT_EQ(ids, (std::vector<std::string>{"x", "y", "late"}));
}

TEST_F(EngineTest, Conversions) {
    // 112 is 1 s plus 12 frames; at 25 fps a frame is 40 ms, so 1000 + 12 × 40 = 1480.
    EXPECT_EQ(engine::key_ms(112, 25), 1480u);
    // With fps 0 treated as 1, each frame is a whole second: 1000 + 12 × 1000 = 13000.
    EXPECT_EQ(engine::key_ms(112, 0), 13000u);  // 0 fps counts as 1
    // Key 12000 is 120 s, and 120 × 25 = 3000 frames.
    EXPECT_EQ(engine::key_frames(12000, 25), 3000u);
    // The reverse: 2950 frames at 25 fps is exactly 118 s with no frames over, so key 11800.
    EXPECT_EQ(engine::frames_key(2950, 25), 11800u);
}

// `active()` lists the current column while any of its end layers still run and each clip that
// still holds its layer, and list changes keep or forget state by what the new list contains.
TEST_F(EngineTest, ActiveAndListChanges) {
    auto col = column("col", "00:00:01:00", 1);
    col.ends = {{1, "00:00:05:00"}, {2, "00:00:20:00"}};
    // The column ends layer 1 at 5 s and layer 2 at 20 s; clip k then takes layer 2 at 3 s.
    Lane lane({col, clip("k", "00:00:03:00", 2, 1), column("bare", "00:00:30:00", 2)});
    lane.at("00:00:02:00");
    EXPECT_EQ(lane.eng.active(), (std::vector<std::string>{"col"}));
    // At 4 s the column and k are both active, column first.
    lane.at("00:00:04:00");
    EXPECT_EQ(lane.eng.active(), (std::vector<std::string>{"col", "k"}));
    // The column stays active only while one of its end layers is still its own: layer 1 has
    // passed its end and layer 2 now belongs to k, so the column drops out.
    lane.at("00:00:05:00");  // layer 1 has ended, layer 2 taken by the clip
    EXPECT_EQ(lane.eng.active(), (std::vector<std::string>{"k"}));
    // A column with no ends never drops out on its own; it stays active while it is the current
    // column.
    lane.at("00:00:40:00");
    EXPECT_EQ(lane.eng.active(), (std::vector<std::string>{"bare"}));  // no ends: active while current

    // A new list without the current column and without the clip forgets both.
    lane.at("00:00:04:00");
    // The replacement list lacks both the current column and the clip, so `current` is cleared and
    // the layer map emptied.
    lane.eng.set_cues({clip("other", "00:00:03:00", 2, 1)});
    EXPECT_FALSE(lane.eng.current);
    EXPECT_TRUE(lane.eng.layers.empty());
    EXPECT_TRUE(lane.eng.active().empty());
    // Kept when the list still has them, also after an edit elsewhere.
    Lane kept({col, clip("k", "00:00:03:00", 2, 1)});
    kept.at("00:00:04:00");
    kept.eng.set_cues({col, clip("k", "00:00:03:00", 2, 1), column("new", "00:00:50:00", 3)});
    EXPECT_EQ(kept.eng.active(), (std::vector<std::string>{"col", "k"}));
    // Nothing is re-sent on the next frame, so keeping the state also means not firing it again.
    EXPECT_TRUE(kept.at("00:00:04:01").empty());
}

// Runs A, B and C from just before A through C with the options that change what C does to B.
TEST_F(EngineTest, TimecodeRunsThroughColumnsAndClip) {
    struct Case {
        const char* name;
        bool held;
        bool clear_before;
        std::map<std::string, Lines> want;
    };
    // The log line of a clip names the deck, layer and slot; it comes between the layer's
    // transition duration and the connect.
    const std::string B_FIRE_LINE = "[LTC] 00:00:20:00 B → deck 1 / layer 2 clip 3";
    Lines b_fire = {SEL1, "@0 /composition/layers/2/transition/duration 0", B_FIRE_LINE,
                    "@0 /composition/layers/2/clips/3/connect 1"};
    Lines a_fire = {SEL1, "[LTC] 00:00:10:00 A → deck 1 / column 1", "@0 /composition/columns/1/connect 1"};
    Lines c_fire = {SEL1, "[LTC] 00:00:30:00 C → deck 1 / column 2", "@0 /composition/columns/2/connect 1"};
    // With the deck delay, deck 1 is selected on 00:00:09:23, two frames or 80 ms before A, which
    // is why A's own connect then goes at @0.
    Lines early = {"[LTC] deck 1 selected 80ms early (next: A)", SEL1};
    // With clear-before-switch, a column fire is preceded by a zero duration on layer 2, a log
    // line and a clear-all pulse.
    Lines clear_first = cat({{"@0 /composition/layers/2/transition/duration 0", "Clear before column switch"},
                             pulse(DIS)});
    // Only the third case differs: C clears everything first and then fires held B again on top of
    // it.
    Case cases[] = {
        {"plain", false, false,
         {{"00:00:09:23", early}, {"00:00:10:00", a_fire}, {"00:00:20:00", b_fire}, {"00:00:30:00", c_fire}}},
        {"held: C leaves B alone", true, false,
         {{"00:00:09:23", early}, {"00:00:10:00", a_fire}, {"00:00:20:00", b_fire}, {"00:00:30:00", c_fire}}},
        {"held and clear before switch: B again after C", true, true,
         {{"00:00:09:23", early},
          {"00:00:10:00", cat({clear_first, a_fire})},
          {"00:00:20:00", b_fire},
          {"00:00:30:00", cat({clear_first, c_fire,
                               {SEL1, "@0 /composition/layers/2/transition/duration 0",
                                "[LTC] 00:00:20:00 B → deck 1 / layer 2 clip 3",
                                "@0 /composition/layers/2/clips/3/connect 1"}})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::Options o;
        o.clearBeforeSwitch = c.clear_before;
        Lane lane(abc(c.held), o);
        // Deck 7 is known at first, so the early select of deck 1 is a real deck change and is
        // logged as such.
        lane.eng.deck = 7;  // Arena shows another deck at first
        EXPECT_EQ(lane.run("00:00:09:20", "00:00:30:00"), c.want);
        // A held clip stays listed behind the column that came after it.
        EXPECT_EQ(lane.eng.active(), c.held ? (std::vector<std::string>{"C", "B"}) : (std::vector<std::string>{"C"}));
    }
}

// A clear-all cue wipes the held clip too: B drops out of the active list and only D remains.
TEST_F(EngineTest, ClearAllRemovesHeldClip) {
    auto cues = abc(true);
    auto d = make("D", "00:00:40:00", Action::Clear, "D");
    cues.push_back(d);
    Lane lane(cues);
    lane.at("00:00:35:00");
    ASSERT_EQ(lane.eng.active(), (std::vector<std::string>{"C", "B"}));
    // Layer 2's transition goes back to zero before the clear, then the clear-all pulse follows
    // the log line.
    EXPECT_EQ(lane.at("00:00:40:00"), cat({{"@0 /composition/layers/2/transition/duration 0",
                                             "[LTC] 00:00:40:00 D → clear"},
                                            pulse(DIS)}));
    EXPECT_EQ(lane.eng.active(), (std::vector<std::string>{"D"}));
}

// Starting or jumping ticks replay every cue at or before the new time that still counts, in
// order, and nothing after it.
TEST_F(EngineTest, StartsAndJumps) {
    Lines a_at = {SEL1, "[LTC] 00:00:10:00 A → deck 1 / column 1", "@0 /composition/columns/1/connect 1"};
    Lines b_at = {SEL1, "@0 /composition/layers/2/transition/duration 0",
                  "[LTC] 00:00:20:00 B → deck 1 / layer 2 clip 3", "@0 /composition/layers/2/clips/3/connect 1"};
    // Start in the middle: A first (deck wait, no deck known yet), then B.
    Lane lane(abc());
    // With no deck known yet, A's connect waits 60 ms after its select; B then repeats the select
    // at @60 and its sends go at @60, after A's.
    EXPECT_EQ(lane.at("00:00:25:00"),
              (Lines{SEL1, "[LTC] 00:00:10:00 A → deck 1 / column 1", "@60 /composition/columns/1/connect 1",
                     "@60 /composition/decks/1/select 1", "@60 /composition/layers/2/transition/duration 0",
                     "[LTC] 00:00:20:00 B → deck 1 / layer 2 clip 3", "@60 /composition/layers/2/clips/3/connect 1"}));
    // The next frame repeats nothing.
    EXPECT_TRUE(lane.at("00:00:25:01").empty());
    // Back before B: A again, B no longer counts.
    lane.clock += 1000;
    // Jumping back before B replays only A, now at @0 since deck 1 is known, and B leaves the
    // active list.
    EXPECT_EQ(lane.at("00:00:15:00"), a_at);
    EXPECT_EQ(lane.eng.active(), (std::vector<std::string>{"A"}));
    // From C back into A's time: A and B.
    lane.clock += 1000;
    lane.at("00:00:35:00");
    lane.clock += 1000;
    // A jump from after C back into the span between B and C replays A and then B.
    EXPECT_EQ(lane.at("00:00:25:00"), cat({a_at, b_at}));
    // Before every cue: nothing counts, nothing is sent.
    EXPECT_TRUE(lane.at("00:00:01:00").empty());
    EXPECT_TRUE(lane.eng.active().empty());
    EXPECT_FALSE(lane.eng.current);
}

// A column's layer end clears that layer at its time, or earlier by the fade-out with the layer's
// transition set to a tenth of it.
TEST_F(EngineTest, LayerEnds) {
    struct Case {
        const char* name;
        float fade_out;
        std::map<std::string, Lines> want;
    };
    // The column fire also sets layer 2's transition to zero, since layer 2 is one of the column's
    // end layers.
    Lines fire_e = {SEL1, "@0 /composition/layers/2/transition/duration 0", "[LTC] 00:01:00:00 Song → deck 1 / column 4",
                    "@0 /composition/columns/4/connect 1"};
    // A 2 s fade-out fires at 1:58 with duration 0.2; one second after the fade ends, at 2:01, the
    // duration goes back to zero.
    Case cases[] = {
        {"fade-out 2 s ends 2 s early", 2.0f,
         {{"00:01:00:00", fire_e},
          {"00:01:58:00", cat({{"@0 /composition/layers/2/transition/duration 0.2",
                                "[LTC] 00:02:00:00 Song fade out 2s → clear layer 2"},
                               pulse("/composition/layers/2/clear")})},
          {"00:02:01:00", {"@0 /composition/layers/2/transition/duration 0"}}}},  // 1 s after the fade
        {"no fade-out", 0.0f,
         {{"00:01:00:00", fire_e},
          {"00:02:00:00", cat({{"@0 /composition/layers/2/transition/duration 0",
                                "[LTC] 00:02:00:00 Song ended → clear layer 2"},
                               pulse("/composition/layers/2/clear")})}}},
        {"NaN fade-out counts as none", std::nanf(""),
         {{"00:01:00:00", fire_e},
          {"00:02:00:00", cat({{"@0 /composition/layers/2/transition/duration 0",
                                "[LTC] 00:02:00:00 Song ended → clear layer 2"},
                               pulse("/composition/layers/2/clear")})}}},
    };
    // Each case runs the whole minute frame by frame, so the maps also prove no sends between the
    // listed frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = column("Song", "00:01:00:00", 4);
        song.ends = {{2, "00:02:00:00"}};
        song.fadeOut = c.fade_out;
        Lane lane({song});
        lane.eng.deck = 1;
        EXPECT_EQ(lane.run("00:01:00:00", "00:02:01:05"), c.want);
        // `cleared` keeps layer 2 as ended, which is why the column is no longer active
        // afterwards.
        EXPECT_EQ(lane.eng.cleared, (std::set<uint32_t>{2}));
        EXPECT_TRUE(lane.eng.active().empty());
        // Back before the end: the layer comes back with its column.
        lane.clock += 5000;
        // Five seconds are added so the fade reset is long past; going back to 1:30 fires the
        // column again with its layer, as at 1:00.
        EXPECT_EQ(lane.at("00:01:30:00"), fire_e);
    }
}

// An infinite fade-out is treated as starting before the end at any time, so the layer is cleared
// on the very frame the column fires.
TEST_F(EngineTest, InfiniteFadeOutSaturates) {
    auto song = column("Song", "00:01:00:00", 4);
    song.ends = {{2, "00:02:00:00"}};
    song.fadeOut = std::numeric_limits<float>::infinity();
    Lane lane({song});
    lane.eng.deck = 1;
    auto got = lane.at("00:01:00:00");  // the layer counts as ended at once
    // Four lines for the column fire, then duration and text for the end, then three for the clear
    // pulse.
    ASSERT_EQ(got.size(), 9u);
    // How an endless fade reads is not pinned; only that no "nan" reaches the log.
    EXPECT_EQ(got[5].find("nan"), std::string::npos) << got[5];
    got[5] = "(text)";
    EXPECT_EQ(got, cat({{SEL1, "@0 /composition/layers/2/transition/duration 0",
                         "[LTC] 00:01:00:00 Song → deck 1 / column 4", "@0 /composition/columns/4/connect 1",
                         "@0 /composition/layers/2/transition/duration 1", "(text)"},
                        pulse("/composition/layers/2/clear")}));
}

// A clip's own end clears its layer unless another clip has taken that layer before the end.
TEST_F(EngineTest, ClipEndsAndTakeOver) {
    auto f = clip("F", "00:01:00:00", 3, 1);
    f.ends = {{3, "00:01:10:00"}};
    // Alone, F's layer is cleared at its end.
    Lane alone({f});
    // No deck is known in these lanes, so F's sends wait the 60 ms deck time.
    const Lines f_fire = {SEL1, "@60 /composition/layers/3/transition/duration 0",
                          "[LTC] 00:01:00:00 F → deck 1 / layer 3 clip 1", "@60 /composition/layers/3/clips/1/connect 1"};
    EXPECT_EQ(alone.run("00:01:00:00", "00:01:10:01"),
              (std::map<std::string, Lines>{
                  {"00:01:00:00", f_fire},
                  {"00:01:10:00", cat({{"@0 /composition/layers/3/transition/duration 0",
                                        "[LTC] 00:01:10:00 F ended → clear layer 3"},
                                       pulse("/composition/layers/3/clear")})}}));
    // A later clip on the layer before the end removes the pending end.
    Lane taken({f, clip("G", "00:01:05:00", 3, 2)});
    EXPECT_EQ(taken.run("00:01:00:00", "00:01:10:01"),
              (std::map<std::string, Lines>{
                  {"00:01:00:00", f_fire},
                  {"00:01:05:00", {SEL1, "@0 /composition/layers/3/transition/duration 0",
                                   "[LTC] 00:01:05:00 G → deck 1 / layer 3 clip 2",
                                   "@0 /composition/layers/3/clips/2/connect 1"}}}));
}

// Cues on one key fire in the same tick, columns before clips and list order within each kind, so
// c1 and c2 come before k even though k is listed first.
TEST_F(EngineTest, SameKeyFiresInOneTickInRankAndListOrder) {
    Lane lane({clip("k", "00:00:05:00", 2, 1), column("c1", "00:00:05:00", 1), column("c2", "00:00:05:00", 2)});
    lane.eng.deck = 1;
    EXPECT_EQ(lane.at("00:00:05:00"),
              (Lines{SEL1, "[LTC] 00:00:05:00 c1 → deck 1 / column 1", "@0 /composition/columns/1/connect 1", SEL1,
                     "[LTC] 00:00:05:00 c2 → deck 1 / column 2", "@0 /composition/columns/2/connect 1", SEL1,
                     "@0 /composition/layers/2/transition/duration 0", "[LTC] 00:00:05:00 k → deck 1 / layer 2 clip 1",
                     "@0 /composition/layers/2/clips/1/connect 1"}));
}

// While disarmed, ticks send nothing and set no current cue, but loss and return are still logged;
// arming makes the next tick fire the whole state.
TEST_F(EngineTest, ArmedOff) {
    model::Options o;
    o.armed = false;
    Lane lane(abc(), o);
    lane.eng.deck = 1;
    // No frame between 9:00 and 25:00 produced any output.
    EXPECT_TRUE(lane.run("00:00:09:00", "00:00:25:00").empty());
    lane.eng.on_ltc_lost(lane.rec);
    EXPECT_EQ(lane.rec.take(), (Lines{"LTC lost"}));
    // A tick after the loss counts as the return even while disarmed.
    EXPECT_EQ(lane.at("00:00:25:01"), (Lines{"LTC restored"}));
    EXPECT_FALSE(lane.eng.current);
    lane.eng.opts.armed = true;
    // Once armed, the next tick fires A and then B, both already due.
    EXPECT_EQ(lane.at("00:00:25:02"),  // A, then B
              (Lines{SEL1, "[LTC] 00:00:10:00 A → deck 1 / column 1", "@0 /composition/columns/1/connect 1", SEL1,
                     "@0 /composition/layers/2/transition/duration 0", "[LTC] 00:00:20:00 B → deck 1 / layer 2 clip 3",
                     "@0 /composition/layers/2/clips/3/connect 1"}));
}

// Intro is on deck 2 while deck 1 is known, so the deck must change before it fires.
TEST_F(EngineTest, EarlyDeckSwitch) {
    auto intro = column("I", "00:00:10:00", 1, 2);
    intro.label = "Intro";
    struct Case {
        const char* name;
        uint32_t delay;
        std::map<std::string, Lines> want;
    };
    Case cases[] = {
        {"60 ms at 25 fps: within one frame plus the wait", 60,
         {{"00:00:09:23", {"[LTC] deck 2 selected 80ms early (next: Intro)", "@0 /composition/decks/2/select 1"}},
          {"00:00:10:00", {"@0 /composition/decks/2/select 1", "[LTC] 00:00:10:00 Intro → deck 2 / column 1",
                           "@0 /composition/columns/1/connect 1"}}}},
        {"no wait, no early switch", 0,
         {{"00:00:10:00", {"@0 /composition/decks/2/select 1", "[LTC] 00:00:10:00 Intro → deck 2 / column 1",
                           "@0 /composition/columns/1/connect 1"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::Options o;
        o.deckDelayMs = c.delay;
        Lane lane({intro}, o);
        lane.eng.deck = 1;
        EXPECT_EQ(lane.run("00:00:09:00", "00:00:10:02"), c.want);
    }
}

// An early select must not overtake a connect still waiting for its own deck.
TEST_F(EngineTest, EarlySwitchWaitsForPendingConnect) {
    // A on deck 2 at 10:00, B on deck 3 three frames later; no deck is known, so A's connect waits
    // 60 ms.
    Lane lane({column("A", "00:00:10:00", 1, 2), column("B", "00:00:10:03", 2, 3)});
    EXPECT_EQ(lane.at("00:00:10:00"), (Lines{"@0 /composition/decks/2/select 1", "[LTC] 00:00:10:00 A → deck 2 / column 1",
                                              "@60 /composition/columns/1/connect 1"}));
    // 40 ms later A's connect (due at 60) has not left: no select of deck 3 yet.
    EXPECT_TRUE(lane.at("00:00:10:01").empty());
    // By clock 1080 A's connect has gone and B is 40 ms away, within one frame plus the wait.
    EXPECT_EQ(lane.at("00:00:10:02"),
              (Lines{"[LTC] deck 3 selected 40ms early (next: B)", "@0 /composition/decks/3/select 1"}));
    // B's connect waits what is left of the 60 ms after the early select: 60 − 40 = 20.
    EXPECT_EQ(lane.at("00:00:10:03"), (Lines{"@0 /composition/decks/3/select 1",
                                              "[LTC] 00:00:10:03 B → deck 3 / column 2",
                                              "@20 /composition/columns/2/connect 1"}));
}

// The same holds when the next cue fires while the previous connect still waits.
TEST_F(EngineTest, DeckChangeWaitsForPendingConnect) {
    // B comes one frame after A, on another deck, while A's connect is still pending.
    Lane lane({column("A", "00:00:10:00", 1, 2), column("B", "00:00:10:01", 2, 3)});
    lane.at("00:00:10:00");
    // A's connect is due 60 ms after the first frame, i.e. 20 ms from now: select deck 3 after it.
    EXPECT_EQ(lane.at("00:00:10:01"), (Lines{"@21 /composition/decks/3/select 1",
                                              "[LTC] 00:00:10:01 B → deck 3 / column 2",
                                              "@81 /composition/columns/2/connect 1"}));
}

// A manual batch fires clears first, then columns, then clips, whatever its listed order; the
// cases then pin how long a connect waits after a deck select.
TEST_F(EngineTest, FireOrderAndDeckWaits) {
    auto clear = make("X", "00:00:01:00", Action::Clear, "all");
    Lane lane({});
    // The clear needs no deck; the column's select opens the 60 ms wait, and the clip repeats the
    // select and waits out the same 60 ms.
    EXPECT_EQ(lane.fire({clip("k", "00:00:01:00", 1, 2), clear, column("c", "00:00:01:00", 3)}),
              cat({{"[Manual] 00:00:01:00 all → clear"}, pulse(DIS),
                   {SEL1, "[Manual] 00:00:01:00 c → deck 1 / column 3", "@60 /composition/columns/3/connect 1",
                    "@60 /composition/decks/1/select 1", "@60 /composition/layers/1/transition/duration 0",
                    "[Manual] 00:00:01:00 k → deck 1 / layer 1 clip 2", "@60 /composition/layers/1/clips/2/connect 1"}}));

    struct Case {
        const char* name;
        std::optional<uint32_t> deck;
        std::optional<engine::PreSwitch> pre;
        uint32_t cue_deck;
        Lines want;
    };
    // Waits by case: no deck known or another deck costs 60 ms; the same deck costs nothing; a
    // kept early switch counts its lead against the 60 ms, so 80 ms ahead gives @0 and 30 ms ahead
    // gives @30.
    Case cases[] = {
        {"first cue, no deck yet", std::nullopt, std::nullopt, 1,
         {SEL1, "[Manual] c → deck 1 / column 1", "@60 /composition/columns/1/connect 1"}},
        {"same deck", 1, std::nullopt, 1, {SEL1, "[Manual] c → deck 1 / column 1", "@0 /composition/columns/1/connect 1"}},
        {"other deck", 1, std::nullopt, 2,
         {"@0 /composition/decks/2/select 1", "[Manual] c → deck 2 / column 1", "@60 /composition/columns/1/connect 1"}},
        {"preselected 80 ms ahead", 2, engine::PreSwitch{100, 2, 80}, 2,
         {"@0 /composition/decks/2/select 1", "[Manual] c → deck 2 / column 1", "@0 /composition/columns/1/connect 1"}},
        {"preselected 30 ms ahead", 2, engine::PreSwitch{100, 2, 30}, 2,
         {"@0 /composition/decks/2/select 1", "[Manual] c → deck 2 / column 1", "@30 /composition/columns/1/connect 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lane l({});
        l.eng.deck = c.deck;
        l.eng.pre_switch = c.pre;
        // The empty time leaves the timecode out of the log line.
        auto cue = column("c", "", 1, c.cue_deck);
        EXPECT_EQ(l.fire({cue}), c.want);
        // Each fire uses up any early switch and records the cue's deck as known.
        EXPECT_FALSE(l.eng.pre_switch);
        EXPECT_EQ(l.eng.deck, c.cue_deck);
    }

    Lane two({});
    two.eng.deck = 1;
    // Two cues on two new decks: deck 3's select waits for deck 2's connect at 60, and the clip
    // then waits its own 60, so its sends go at @120.
    EXPECT_EQ(two.fire({column("c", "", 4, 2), clip("k", "", 1, 5, 3)}),
              (Lines{"@0 /composition/decks/2/select 1", "[Manual] c → deck 2 / column 4",
                     "@60 /composition/columns/4/connect 1", "@60 /composition/decks/3/select 1",
                     "@120 /composition/layers/1/transition/duration 0", "[Manual] k → deck 3 / layer 1 clip 5",
                     "@120 /composition/layers/1/clips/5/connect 1"}));
}

// With clear-before-switch, a column fire clears everything first and then re-fires each held clip
// whose layer has not ended.
TEST_F(EngineTest, ClearBeforeSwitchRefiresHeldClips) {
    // h is held on layer 4, and e is held on layer 5 but ends at 2 s.
    auto held = clip("h", "00:00:01:00", 4, 2);
    held.hold = true;
    auto ended = clip("e", "00:00:01:00", 5, 1);
    ended.hold = true;
    ended.ends = {{5, "00:00:02:00"}};
    model::Options o;
    o.clearBeforeSwitch = true;
    Lane lane({held, ended, column("c", "00:00:10:00", 1)}, o);
    lane.eng.deck = 1;
    // At 3 s both held clips have fired and e's layer has already ended.
    lane.at("00:00:03:00");
    auto got = lane.fire({column("c", "00:00:10:00", 1)});
    // Both layers get a zero duration before the clear, but only h is fired again after the
    // column; e stays gone because its layer ended.
    EXPECT_EQ(got, cat({{"@0 /composition/layers/4/transition/duration 0", "@0 /composition/layers/5/transition/duration 0",
                         "Clear before column switch"},
                        pulse(DIS),
                        {SEL1, "[Manual] 00:00:10:00 c → deck 1 / column 1", "@0 /composition/columns/1/connect 1", SEL1,
                         "@0 /composition/layers/4/transition/duration 0", "[Manual] 00:00:01:00 h → deck 1 / layer 4 clip 2",
                         "@0 /composition/layers/4/clips/2/connect 1"}}));
    // Off: nothing is cleared.
    lane.eng.opts.clearBeforeSwitch = false;
    EXPECT_EQ(lane.fire({column("c", "00:00:10:00", 1)}),
              (Lines{SEL1, "[Manual] 00:00:10:00 c → deck 1 / column 1", "@0 /composition/columns/1/connect 1"}));
}

// A clip's fade-in sets the layer's transition to a tenth of the fade in seconds, capped at 1, and
// books a reset one second after the fade.
TEST_F(EngineTest, Fades) {
    auto fade_clip = [](float f) {
        auto k = clip("k", "", 2, 1);
        k.fadeIn = f;
        return k;
    };
    struct Case {
        const char* name;
        float fade;
        std::string duration;
        std::optional<uint64_t> reset_at;
        std::optional<std::string> suffix;  // none: how an endless fade reads is not pinned
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Reset times count from the fire at clock 1000: 2.5 s gives 1000 + 2500 + 1000 = 4500; 20 s
    // and infinity are capped to 10 s, giving 1000 + 10000 + 1000 = 12000.
    Case cases[] = {
        {"2.5 s", 2.5f, "0.25", 4500, " (fade in 2.5s)"},
        {"20 s is sent as 10 s", 20.0f, "1", 12000, " (fade in 20s)"},
        {"cut", 0.0f, "0", std::nullopt, ""},
        {"negative", -3.0f, "0", std::nullopt, ""},
        {"NaN", std::nanf(""), "0", std::nullopt, ""},
        {"infinite is sent as 10 s", inf, "1", 12000, std::nullopt},
        {"minus infinity", -inf, "0", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lane lane({fade_clip(c.fade)});
        lane.eng.deck = 1;
        // A stale reset on layer 2 must not survive: a real fade replaces it and a cut removes it.
        lane.eng.fade_resets[2] = 999999;  // an older reset: replaced or cancelled
        auto got = lane.fire({fade_clip(c.fade)});  // now_ms 1000
        ASSERT_EQ(got.size(), 4u);
        if (!c.suffix) {
            EXPECT_EQ(got[2].find("nan"), std::string::npos) << got[2];
            got[2] = "(text)";
        }
        EXPECT_EQ(got, (Lines{SEL1, "@0 /composition/layers/2/transition/duration " + c.duration,
                              c.suffix ? "[Manual] k" + *c.suffix + " → deck 1 / layer 2 clip 1" : "(text)",
                              "@0 /composition/layers/2/clips/1/connect 1"}));
        // The reset fires at its time exactly, not a millisecond before, and then leaves the map
        // empty.
        if (c.reset_at) {
            EXPECT_EQ(lane.eng.fade_resets, (std::map<uint32_t, uint64_t>{{2, *c.reset_at}}));
            lane.eng.reset_due_fades(*c.reset_at - 1, lane.rec);
            EXPECT_TRUE(lane.rec.take().empty());
            lane.eng.reset_due_fades(*c.reset_at, lane.rec);
            EXPECT_EQ(lane.rec.take(), (Lines{"@0 /composition/layers/2/transition/duration 0"}));
        }
        EXPECT_TRUE(lane.eng.fade_resets.empty());
    }
}

// With Arena's transition kept, fire sends no transition durations for clips or columns, but the
// fade still shows in the text.
TEST_F(EngineTest, KeepArenaTransition) {
    auto plain = clip("p", "00:00:01:00", 1, 1);
    auto faded = clip("f", "00:00:01:00", 3, 1);
    faded.fadeIn = 1;
    auto col = column("c", "00:00:01:00", 2);
    // A column's fade-in only touches layers named by its ends, so with none this case changes
    // just the log line.
    col.fadeIn = 3;  // no ends: no layers to fade, only the text
    model::Options o;
    o.keepArenaTransition = true;
    Lane lane({plain, faded, col}, o);
    lane.eng.deck = 1;
    EXPECT_EQ(lane.fire({plain}), (Lines{SEL1, "[Manual] 00:00:01:00 p → deck 1 / layer 1 clip 1",
                                         "@0 /composition/layers/1/clips/1/connect 1"}));
    EXPECT_EQ(lane.fire({col}), (Lines{SEL1, "[Manual] 00:00:01:00 c (fade in 3s) → deck 1 / column 2",
                                       "@0 /composition/columns/2/connect 1"}));
    // The clear still sends a zero duration for layer 3, the layer of the faded clip in the list,
    // before the clear-all.
    EXPECT_EQ(lane.fire({make("x", "", Action::Clear, "x")}),
              cat({{"@0 /composition/layers/3/transition/duration 0", "[Manual] x → clear"}, pulse(DIS)}));
}

// A cue's deck name, trimmed, picks the deck from Arena's name map; when it does not match, the
// cue's deck number is used, or 1 when it is 0, and the name is shown with a "?".
TEST_F(EngineTest, DeckNames) {
    struct Case {
        const char* name;
        arena::DeckNameMap map;
        std::string deck_name;
        uint32_t deck;
        Lines want;
    };
    arena::DeckNameMap names{{"Intro", 4}, {"Outro", 5}};
    Case cases[] = {
        {"trimmed name", names, " Intro\t", 9,
         {"@0 /composition/decks/4/select 1", "[Manual] c → deck 4「Intro」 / column 1",
          "@60 /composition/columns/1/connect 1"}},
        {"case matters", names, "intro", 0,
         {"No deck named \"intro\" in Arena; using deck 1", SEL1, "[Manual] c → deck 1「intro」? / column 1",
          "@60 /composition/columns/1/connect 1"}},
        {"not loaded", {}, "Intro", 3,
         {"Arena deck list not loaded yet; using deck 3 for \"Intro\"", "@0 /composition/decks/3/select 1",
          "[Manual] c → deck 3「Intro」? / column 1", "@60 /composition/columns/1/connect 1"}},
        {"no name", names, "  ", 0, {SEL1, "[Manual] c → deck 1 / column 1", "@60 /composition/columns/1/connect 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lane lane({});
        lane.eng.deck_names = c.map;
        auto cue = column("c", "", 1, c.deck);
        cue.deckName = c.deck_name;
        EXPECT_EQ(lane.fire({cue}), c.want);
    }
}

// `custom_osc` needs no engine; text starting with "/" is logged after the reason and sent at
// once, anything else logs only the reason.
TEST_F(EngineTest, CustomOsc) {
    Rec rec;
    Engine::custom_osc("/composition/layers/1/clear 1", "LTC lost", rec);
    EXPECT_EQ(rec.take(), (Lines{"LTC lost → /composition/layers/1/clear 1", "@0 /composition/layers/1/clear 1"}));
    Engine::custom_osc("clear", "LTC lost", rec);
    EXPECT_EQ(rec.take(), (Lines{"LTC lost"}));
}

// Each loss action and return action, with the lane first run to 25 s so A and B are the state to
// fire again.
TEST_F(EngineTest, LossAndReturn) {
    using LA = model::LossAction;
    using RA = model::RecoverAction;
    struct Case {
        const char* name;
        std::optional<LA> loss;
        std::string loss_osc;
        std::optional<RA> recover;
        std::string recover_osc;
        Lines on_loss;
        Lines on_return;  // before whatever the tick itself fires
    };
    // Absent actions fall back on the texts: blank texts mean nothing, non-blank texts are sent as
    // custom OSC after trimming.
    Case cases[] = {
        {"nothing", LA::Nothing, "/x 1", RA::Nothing, "/y 1", {"LTC lost"}, {"LTC restored"}},
        {"absent with blank texts", std::nullopt, " \t ", std::nullopt, "  ", {"LTC lost"}, {"LTC restored"}},
        {"absent with texts: custom", std::nullopt, "  /x 1 ", std::nullopt, "/y 2",
         {"LTC lost → /x 1", "@0 /x 1"}, {"LTC restored → /y 2", "@0 /y 2"}},
        {"clear all", LA::ClearAll, "", std::nullopt, "", cat({{"LTC lost → clear all"}, pulse(DIS)}), {"LTC restored"}},
        {"keep playing", LA::FreePlay, "", std::nullopt, "", {"LTC lost → keep playing"}, {"LTC restored"}},
        {"backup, then refire", LA::Backup, "", RA::Refire, "",
         cat({{"LTC lost → clear all, backup clip layer 3 slot 5"}, pulse(DIS),
              {"@40 /composition/layers/3/clips/5/connect 1"}}),
         cat({{"LTC restored → re-fire the current cue"}, pulse("/composition/layers/3/clear")})},
        // Only a backup loss put something on the backup layer: nothing there to clear.
        {"clear all, then refire", LA::ClearAll, "", RA::Refire, "", cat({{"LTC lost → clear all"}, pulse(DIS)}),
         {"LTC restored → re-fire the current cue"}},
        {"custom, then refire", LA::Custom, "/x 1", RA::Refire, "", {"LTC lost → /x 1", "@0 /x 1"},
         {"LTC restored → re-fire the current cue"}},
    };
    // What a refire sends: A then B from scratch, no deck known, so both wait 60 ms.
    Lines state = {SEL1, "[LTC] 00:00:10:00 A → deck 1 / column 1", "@60 /composition/columns/1/connect 1",
                   "@60 /composition/decks/1/select 1", "@60 /composition/layers/2/transition/duration 0",
                   "[LTC] 00:00:20:00 B → deck 1 / layer 2 clip 3", "@60 /composition/layers/2/clips/3/connect 1"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::Options o;
        o.lossAction = c.loss;
        o.onLossOsc = c.loss_osc;
        o.recoverAction = c.recover;
        o.onRecoverOsc = c.recover_osc;
        o.backupLayer = 3;
        o.backupColumn = 5;
        Lane lane(abc(), o);
        lane.at("00:00:25:00");
        lane.eng.on_ltc_lost(lane.rec);
        EXPECT_EQ(lane.rec.take(), c.on_loss);
        // A second loss call before any return sends nothing.
        lane.eng.on_ltc_lost(lane.rec);  // once per loss
        EXPECT_TRUE(lane.rec.take().empty());
        lane.clock += 2000;
        bool refire = c.recover == RA::Refire;
        // The first tick after the loss logs the return, then refires the state when asked.
        EXPECT_EQ(lane.at("00:00:25:10"), refire ? cat({c.on_return, state}) : c.on_return);
        EXPECT_FALSE(lane.eng.lost);
        // After the return, the next frame is quiet again.
        EXPECT_TRUE(lane.at("00:00:25:11").empty());
    }
    // Backup zero values address layer 1, slot 1.
    model::Options o;
    o.lossAction = LA::Backup;
    o.backupLayer = 0;
    o.backupColumn = 0;
    Lane lane({}, o);
    lane.eng.on_ltc_lost(lane.rec);
    const Lines backup = lane.rec.take();
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(backup.back(), "@40 /composition/layers/1/clips/1/connect 1");
}

// `reset_position` forgets the known deck but keeps a pending early switch, so the next tick fires
// the whole state again.
TEST_F(EngineTest, ResetPositionFiresStateAgain) {
    Lane lane(abc());
    lane.at("00:00:25:00");
    lane.eng.pre_switch = engine::PreSwitch{3000, 1, 40};
    lane.eng.reset_position();
    EXPECT_FALSE(lane.eng.deck);
    EXPECT_TRUE(lane.eng.pre_switch);
    lane.clock += 1000;
    // No deck known: A waits the deck time; B, on the deck now selected, takes the early switch that
    // was kept and waits only what it left of the deck time after A's.
    EXPECT_EQ(lane.at("00:00:25:01"),
              (Lines{SEL1, "[LTC] 00:00:10:00 A → deck 1 / column 1", "@60 /composition/columns/1/connect 1",
                     "@60 /composition/decks/1/select 1", "@80 /composition/layers/2/transition/duration 0",
                     "[LTC] 00:00:20:00 B → deck 1 / layer 2 clip 3", "@80 /composition/layers/2/clips/3/connect 1"}));
    // The kept early switch is used by B and then cleared.
    EXPECT_FALSE(lane.eng.pre_switch);
}

// The engine's fixed texts in Traditional Chinese, byte for byte.
TEST_F(EngineTest, ChineseLines) {
    i18n::set_lang(i18n::Lang::ZhHant);
    model::Options o;
    o.lossAction = model::LossAction::ClearAll;
    o.recoverAction = model::RecoverAction::Refire;
    o.clearBeforeSwitch = true;
    auto song = column("Song", "00:00:01:00", 1);
    song.ends = {{2, "00:00:02:00"}};
    Lane lane({song}, o);
    // The column's layer 2 end at 2 s makes it both cleared before the switch and cleared at its
    // end.
    lane.eng.deck = 1;
    const Lines clear_first = cat({{"@0 /composition/layers/2/transition/duration 0", "換 column 前先清除"}, pulse(DIS)});
    EXPECT_EQ(lane.at("00:00:01:00"),
              cat({clear_first, {SEL1, "@0 /composition/layers/2/transition/duration 0",
                                 "[LTC] 00:00:01:00 Song → deck 1 / column 1", "@0 /composition/columns/1/connect 1"}}));
    EXPECT_EQ(lane.at("00:00:02:00"), cat({{"@0 /composition/layers/2/transition/duration 0",
                                             "[LTC] 00:00:02:00 Song 播完 → 清除 layer 2"},
                                            pulse("/composition/layers/2/clear")}));
    lane.eng.on_ltc_lost(lane.rec);
    EXPECT_EQ(lane.rec.take(), cat({{"LTC 中斷 → 清除全部"}, pulse(DIS)}));
    // The whole state again, and no backup layer to clear: the loss was not a backup.
    EXPECT_EQ(lane.at("00:00:02:01"),
              cat({{"LTC 恢復 → 重新觸發目前這個 cue"}, clear_first,
                   {SEL1, "@60 /composition/layers/2/transition/duration 0",
                    "[LTC] 00:00:01:00 Song → deck 1 / column 1", "@60 /composition/columns/1/connect 1",
                    "@60 /composition/layers/2/transition/duration 0", "[LTC] 00:00:02:00 Song 播完 → 清除 layer 2"},
                   pulse("/composition/layers/2/clear", 60)}));
    // The remaining loss and return actions only log their line.
    lane.eng.opts.lossAction = model::LossAction::FreePlay;
    lane.eng.on_ltc_lost(lane.rec);
    EXPECT_EQ(lane.rec.take(), (Lines{"LTC 中斷 → 繼續播放"}));
    lane.eng.opts.recoverAction = model::RecoverAction::Nothing;
    EXPECT_EQ(lane.at("00:00:02:02"), (Lines{"LTC 恢復"}));
    lane.eng.opts.lossAction = model::LossAction::Nothing;
    lane.eng.on_ltc_lost(lane.rec);
    EXPECT_EQ(lane.rec.take(), (Lines{"LTC 中斷"}));
}

// `name_map` maps each trimmed non-empty name to the first deck that has it and lists, in
// first-seen order, the names that occur more than once.
TEST(ArenaDecks, NameMap) {
    std::vector<arena::Deck> decks = {{"Intro", 1, false}, {"", 2, false}, {" Show ", 3, true},
                                      {"Intro", 4, false}, {"Show", 5, false}, {"Intro", 6, false}};
    auto [map, repeated] = arena::name_map(decks);
    // " Show " on deck 3 is trimmed and wins over the later "Show" on deck 5; deck 2's empty name
    // is left out.
    EXPECT_EQ(map, (arena::DeckNameMap{{"Intro", 1}, {"Show", 3}}));
    EXPECT_EQ(repeated, (std::vector<std::string>{"Intro", "Show"}));
    // An empty deck list gives an empty map.
    EXPECT_TRUE(arena::name_map({}).first.empty());
}

// A cue keeps a deck's name only when the name leads back to that deck alone; a name Arena gives
// twice would select the first deck of that name, so such a deck goes by its number. The deck's
// name as listed is still its own.
TEST(ArenaDecks, TheNameACueKeepsLeadsToItsDeckAlone) {
    // Intro and Show each name two decks, only Solo names one, and deck 2 has no name.
    const std::vector<arena::Deck> decks = {{"Intro", 1, false}, {"", 2, false},     {" Show ", 3, true},
                                            {"Intro", 4, false}, {"Show", 5, false}, {"Solo", 6, false}};
    struct Case {
        uint32_t deck;
        const char* listed;
        const char* kept;
    };
    // Every deck keeps its listed name, untrimmed; only Solo, the single unique name, is kept for
    // a cue, and deck 7, not in the list, gets empty for both.
    const Case cases[] = {{1, "Intro", ""}, {2, "", ""},     {3, " Show ", ""},   {4, "Intro", ""},
                          {5, "Show", ""},  {6, "Solo", "Solo"}, {7, "", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(arena::deck_name(decks, c.deck), c.listed) << c.deck;
        EXPECT_EQ(arena::cue_deck_name(decks, c.deck), c.kept) << c.deck;
    }
    // With no decks known, both lookups give an empty name.
    EXPECT_EQ(arena::deck_name({}, 1), "");
    EXPECT_EQ(arena::cue_deck_name({}, 1), "");
}
