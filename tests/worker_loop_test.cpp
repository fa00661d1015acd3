/*
 * Tests the worker loop that turns LTC frames and commands into OSC messages and log lines, first
 * by calling worker::cycle directly, then on the thread worker::spawn starts, with every message
 * caught by a loopback peer standing in for Arena. Bench drives the loop cycle by cycle on a time
 * point the test itself advances, one optional command per cycle, so time-outs, rates and delayed
 * connects are exact to the millisecond. Show sends commands to the running thread and polls the
 * shared block with eventually, since that thread runs on the real clock. English holds the
 * interface language at English for the fixture's lifetime so log texts can be compared as
 * strings.
 */
#include "worker.h"
#include "worker_rig.h"

#include "audio.h"
#include "i18n.h"
#include "ltc_signal.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using worker::Clock;
using worker::Cmd;
using worker::LtcState;
using rig::eventually;
using rig::starting_with;

namespace {

// Dereferences the parsed optional unchecked, so every literal passed must be a valid timecode.
tc::Tc T(const char* text) { return *tc::Tc::parse(text); }

// Builds a cue; left out, the input is LTC 1, the deck 1 and the layer 1.
model::Cue cue(const char* id, const char* time, model::Action action, uint32_t column, uint8_t ltc = 1,
               uint32_t deck = 1, uint32_t layer = 1) {
    model::Cue c;
    c.id = id;
    c.time = time;
    c.action = action;
    c.column = column;
    c.ltc = ltc;
    c.deck = deck;
    c.layer = layer;
    return c;
}

// A column cue, on deck 1 and by default LTC 1.
model::Cue column(const char* id, const char* time, uint32_t col, uint8_t ltc = 1) {
    return cue(id, time, model::Action::Column, col, ltc);
}

// While it lives, log lines are English; its destructor sets ZhHant back, so each fixture restores
// that language when destroyed.
struct English {
    English() { i18n::set_lang(i18n::Lang::En); }
    ~English() { i18n::set_lang(i18n::Lang::ZhHant); }
};

// The loop driven cycle by cycle on a clock of the test's own: no thread, no waiting.
struct Bench {
    English en;
    rig::Peer arena{"127.0.0.1"};
    rig::ShowLog log;
    worker::SharedPtr shared = std::make_shared<worker::SharedBlock>();
    worker::Loop loop;
    Clock::time_point now = Clock::now();
    int repaints = 0;

    // The options are moved into the loop, and its main OSC target is the loopback peer, so what
    // the loop sends can be drained and compared.
    explicit Bench(model::Options opts = {}) {
        loop = worker::Loop::create(std::move(opts), *shared);
        loop.out.main = arena.addr;
    }
    // The clock moves before the cycle, so the cycle handles the command at the new instant;
    // cycle's result is returned (false after Stop), and each repaint request is counted.
    bool step(std::optional<Cmd> cmd, std::chrono::milliseconds after = 0ms) {
        now += after;
        return worker::cycle(loop, std::move(cmd), now, shared, [this] { ++repaints; });
    }
    // Frames come 40 ms apart by default, one frame time at 25 fps.
    void frame(const char* t, uint32_t lane = 0, bool drop = false, std::chrono::milliseconds after = 40ms) {
        step(Cmd::Frame{lane, T(t), drop}, after);
    }
    // Jump lines are read from the show log; the window's log is checked separately for never
    // holding them.
    std::vector<std::string> jump_lines() const {
        std::vector<std::string> out;
        for (const auto& l : log.tagged(""))
            if (l.find("Timecode jump") != std::string::npos) out.push_back(l);
        return out;
    }
    worker::Shared status() const { return shared->copy(); }
};

}  // namespace

// ---- Frames, rates and jumps, cycle by cycle ----

TEST(WorkerLoop, RateDetectionAndJumpLines) {
    // fps is the setting (empty for automatic), detected the rate the lane must have found, jumps
    // the show-log lines expected. In drop-frame timecode a minute not divisible by ten starts at
    // frame 02, so 59:29 → 00:02 is the next frame, 59:29 → 00:00 is a jump, and at the tenth
    // minute 00 follows; drop-frame lines write the frame with a semicolon.
    struct Case {
        const char* name;
        std::optional<uint32_t> fps;
        bool drop;
        uint32_t lane;
        std::vector<const char*> frames;
        std::optional<uint32_t> detected;
        std::vector<std::string> jumps;
    } cases[] = {
        {"25 detected", {}, false, 0, {"01:00:00:23", "01:00:00:24", "01:00:01:00", "01:00:01:01"}, 25, {}},
        {"30 detected", {}, false, 0, {"01:00:00:28", "01:00:00:29", "01:00:01:00"}, 30, {}},
        {"24 detected", {}, false, 0, {"01:00:00:22", "01:00:00:23", "01:00:01:00"}, 24, {}},
        {"minute wraps", {}, false, 0, {"01:00:59:24", "01:01:00:00"}, 25, {}},
        {"not the next second", {}, false, 0, {"01:00:00:24", "01:00:05:00"}, {},
         {"Timecode jump 01:00:00:24 → 01:00:05:00"}},
        {"same frame twice", 25, false, 0, {"01:00:00:10", "01:00:00:10", "01:00:00:11"}, {}, {}},
        {"backwards", 25, false, 0, {"01:00:00:10", "01:00:00:09"}, {}, {"Timecode jump 01:00:00:10 → 01:00:00:09"}},
        {"drop frame skips 00 and 01", 30, true, 0, {"01:00:59:29", "01:01:00:02"}, {}, {}},
        {"drop frame gap", 30, true, 0, {"01:00:59:29", "01:01:00:00"}, 30,
         {"Timecode jump 01:00:59;29 → 01:01:00;00"}},
        {"tenth minute keeps 00", 30, true, 0, {"01:09:59:29", "01:10:00:00"}, 30, {}},
        {"midnight", 25, false, 0, {"23:59:59:24", "00:00:00:00"}, 25, {}},
        {"LTC 2", 25, false, 1, {"02:00:00:00", "02:00:00:02"}, {}, {"LTC 2 · Timecode jump 02:00:00:00 → 02:00:00:02"}},
    };
    // The rate is found from the last frame number before a second rolls over (24 gives 25 fps, 29
    // gives 30, 23 gives 24); without a rollover, as in the backwards and same-frame cases,
    // nothing is detected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.step(Cmd::SetFps{c.fps});
        b.step(Cmd::SetListening{true});
        for (const char* f : c.frames) b.frame(f, c.lane, c.drop);
        // Every case leaves the lane Live, and its effective fps is the setting or, without one,
        // the detected rate.
        EXPECT_EQ(b.loop.lanes[c.lane].detected, c.detected);
        EXPECT_EQ(b.jump_lines(), c.jumps);
        for (const auto& l : rig::log_texts(*b.shared))
            EXPECT_EQ(l.find("jump"), std::string::npos) << "a jump line reached the window: " << l;
        auto st = b.status().lanes[c.lane];
        EXPECT_EQ(st.state, LtcState::Live);
        EXPECT_EQ(st.detected_fps, c.detected);
        EXPECT_EQ(st.fps, c.fps ? c.fps : c.detected);
        EXPECT_EQ(st.drop_frame, c.drop);
    }
}

TEST(WorkerLoop, LaneStatusFollowsFramesRatesAndListening) {
    Bench b;
    // Before listening a frame is dropped whole: the lane keeps its default status and no last
    // frame.
    b.frame("01:00:00:00");  // not listening: ignored
    EXPECT_EQ(b.status().lanes[0], worker::LaneStatus{});
    EXPECT_FALSE(b.loop.lanes[0].last_frame);

    b.step(Cmd::SetFps{25});
    b.step(Cmd::SetListening{true});
    for (const auto& st : b.status().lanes) {
        EXPECT_EQ(st.state, LtcState::Waiting);
        EXPECT_EQ(st.fps, 25u);
        EXPECT_FALSE(st.tc);
    }
    // Index 2 is beyond the two lanes: the frame is ignored and lane 0 stays Waiting.
    b.frame("01:00:00:00", 2);  // no such lane
    EXPECT_EQ(b.status().lanes[0].state, LtcState::Waiting);

    b.frame("01:00:00:23");
    b.frame("01:00:00:24");
    auto st = b.status().lanes[0];
    EXPECT_EQ(st.state, LtcState::Live);
    // The frame shown is one past the frame heard: 00:24 heard shows 01:00.
    EXPECT_EQ(st.tc, T("01:00:01:00")) << "one frame forward";
    EXPECT_EQ(b.status().lanes[1].state, LtcState::Waiting);
    // A frame at 30 fps under a 25 fps setting is moved at 25 fps.
    b.frame("01:00:01:00");
    b.frame("01:00:01:29");
    EXPECT_EQ(b.status().lanes[0].tc, T("01:00:02:00"));

    // Without a setting each lane's fps falls back to what it detected: 25 for lane 0, none for
    // lane 1, which saw no frames.
    b.step(Cmd::SetFps{std::nullopt});
    EXPECT_EQ(b.status().lanes[0].fps, 25u) << "the detected rate";
    EXPECT_EQ(b.status().lanes[1].fps, std::nullopt);

    // Listening off resets both lane statuses to their defaults, empties the playing list and
    // forgets lane 0's detected rate.
    b.step(Cmd::SetListening{false});
    auto s = b.status();
    for (const auto& lane : s.lanes) EXPECT_EQ(lane, (worker::LaneStatus{}));
    EXPECT_TRUE(s.playing.empty());
    EXPECT_FALSE(b.loop.lanes[0].detected);

    auto texts = rig::log_texts(*b.shared);
    // Only one "Timecode in" line reached the window, naming the second frame heard (00:24 after
    // 00:23); the scenarios likewise log :21 for a run from :20.
    EXPECT_EQ(texts, std::vector<std::string>{"Timecode in: 01:00:00:24"});
}

TEST(WorkerLoop, LookaheadMovesTheFiringFrame) {
    struct Case {
        int32_t lookahead;
        const char* first_firing;
    } cases[] = {{0, "01:00:00:24"}, {2, "01:00:00:22"}, {-1, "01:00:01:00"}, {10, "01:00:00:14"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookahead);
        model::Options opts;
        opts.lookaheadFrames = c.lookahead;
        // With no deck delay the deck select and the connect go out in the firing cycle, so the
        // peer already holds both.
        opts.deckDelayMs = 0;
        Bench b(opts);
        b.step(Cmd::SetCues{{column("A", "01:00:01:00", 2)}});
        b.step(Cmd::SetFps{25});
        b.step(Cmd::SetListening{true});
        std::string fired_at;
        tc::Tc t = T("01:00:00:10");
        // Frames from 00:10 on, one at a time at 25 fps and at most 30, stopping at the first
        // after which only A plays.
        for (int i = 0; i < 30 && fired_at.empty(); ++i, t = t.shift(1, 25, false)) {
            b.frame(t.to_string().c_str());
            if (b.status().playing == std::vector<std::string>{"A"}) fired_at = t.to_string();
        }
        EXPECT_EQ(fired_at, c.first_firing);
        EXPECT_EQ(b.arena.recv_until("/composition/columns/2/connect"),
                  (std::vector<std::string>{"/composition/decks/1/select 1", "/composition/columns/2/connect 1"}));
    }
}

// The mismatch line comes once per setting and detected rate on each lane; lane 2's has the LTC 2
// prefix, a new SetFps lets it come again, and with no setting there is no mismatch to report.
TEST(WorkerLoop, FrameRateMismatchIsReportedOncePerPair) {
    model::Options o;
    o.deckDelayMs = 0;
    Bench b(o);
    b.step(Cmd::SetCues{{column("A", "01:00:01:01", 1)}});
    b.step(Cmd::SetFps{25});
    b.step(Cmd::SetListening{true});
    const std::string line =
        "Frame rate mismatch: set to 25 fps, incoming LTC is 30 fps (cues will fire at the wrong time)";
    auto count = [&](const std::string& text) {
        auto all = rig::log_texts(*b.shared);
        return std::count(all.begin(), all.end(), text);
    };
    // 28, 29 and then the rollover detect 30 fps while 25 is set; the later frames do not repeat
    // the line.
    for (const char* f : {"01:00:00:28", "01:00:00:29", "01:00:01:00", "01:00:01:29", "01:00:02:00"}) b.frame(f);
    EXPECT_EQ(count(line), 1);
    auto s = b.status();
    ASSERT_FALSE(s.log.empty());
    // The log's front entry is flagged as an error.
    EXPECT_TRUE(s.log.front().error);
    // The engine's line of a cycle comes before the worker's.
    EXPECT_EQ(rig::log_texts(*b.shared),
              (std::vector<std::string>{"Timecode in: 01:00:01:00", "[LTC] 01:00:01:01 → deck 1 / column 1", line}));

    // Lane 2 detects 30 from its own rollover and reports its own line, separately from lane 0's.
    for (const char* f : {"05:00:00:29", "05:00:01:00"}) b.frame(f, 1);
    EXPECT_EQ(count("LTC 2 · " + line), 1);

    b.step(Cmd::SetFps{25});  // clears what was reported
    b.frame("01:00:02:01");
    EXPECT_EQ(count(line), 2);
    b.step(Cmd::SetFps{std::nullopt});
    b.frame("01:00:02:02");
    EXPECT_EQ(count(line), 2);
}

// ---- Loss, cycle by cycle ----

TEST(WorkerLoop, LossAfterMoreThanTheTimeOutAndNeverBelow50Ms) {
    // Loss comes when more than max(timeout, 50 ms) passes without a frame: exactly the limit is
    // still Live, one millisecond more is Lost, and 0 and 50 both give 50.
    for (uint32_t timeout : {0u, 50u, 200u}) {
        SCOPED_TRACE(timeout);
        model::Options opts;
        opts.lossTimeoutMs = timeout;
        Bench b(opts);
        b.step(Cmd::SetListening{true});
        b.frame("01:00:00:00");
        auto limit = std::chrono::milliseconds(std::max(timeout, 50u));
        b.step(std::nullopt, limit);
        EXPECT_EQ(b.status().lanes[0].state, LtcState::Live);
        b.step(std::nullopt, 1ms);
        EXPECT_EQ(b.status().lanes[0].state, LtcState::Lost);
        EXPECT_EQ(b.status().lanes[1].state, LtcState::Waiting) << "a lane without frames is never lost";
        // A further second without frames does not log the loss again.
        b.step(std::nullopt, 1s);
        auto texts = rig::log_texts(*b.shared);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "LTC lost"), 1) << "handled once per loss";

        // The first frame after a loss makes the lane Live again and logs the return.
        b.frame("01:00:00:01");  // returns
        EXPECT_EQ(b.status().lanes[0].state, LtcState::Live);
        const auto restored = rig::log_texts(*b.shared);
        ASSERT_FALSE(restored.empty());
        EXPECT_EQ(restored.back(), "LTC restored");
        // After listening stops the lane is Off, however long it waits.
        b.step(Cmd::SetListening{false});
        b.step(std::nullopt, 1s);
        EXPECT_EQ(b.status().lanes[0].state, LtcState::Off);
    }
}

// A frame handled in a cycle counts before that cycle's loss check: one that comes just after the
// time-out is no loss, and nothing is cleared on stage.
TEST(WorkerLoop, AFrameJustAfterTheTimeOutIsNoLoss) {
    model::Options opts;
    opts.lossTimeoutMs = 50;
    opts.lossAction = model::LossAction::ClearAll;
    Bench b(opts);
    b.step(Cmd::SetFps{25});
    b.step(Cmd::SetListening{true});
    b.frame("01:00:00:00", 0, false, 0ms);
    // 51 ms after the first frame, past the 50 ms limit, yet handled in the cycle before its loss
    // check.
    b.frame("01:00:00:01", 0, false, 51ms);
    EXPECT_EQ(b.status().lanes[0].state, LtcState::Live);
    EXPECT_EQ(rig::log_texts(*b.shared), std::vector<std::string>{"Timecode in: 01:00:00:01"});
    // Nothing pending and nothing sent: ClearAll never ran.
    EXPECT_TRUE(b.loop.pending.empty());
    EXPECT_TRUE(b.arena.silent(100ms));
    EXPECT_TRUE(b.log.osc_lines().empty());
}

// From the audio on: the decoder's frames reach the loop at the signal's own pace, one block of
// samples (one frame time) per cycle. One misread frame that reads back across a cue, whether it
// comes right after the frame that fired the cue or right after a jump to the cue's own frame,
// fires nothing again.
TEST(WorkerLoop, OneMisreadFrameAcrossACueFiresNothingAgain) {
    // Consecutive 25 fps frames from `from` up to, not including, `to`.
    auto run = [](const char* from, const char* to) {
        std::vector<tc::Tc> out;
        for (tc::Tc t = T(from); t != T(to); t = t.shift(1, 25, false)) out.push_back(t);
        return out;
    };
    struct Case {
        const char* name;
        const char* a;  // A's and B's times
        const char* b;
        std::vector<std::vector<tc::Tc>> pieces;
        const char* last;
        std::vector<std::string> jumps;
    } cases[] = {
        // Frame 00:24 fires B (the frame playing is one further); right after it a dropout reads two
        // frames back, before B, and the good frames go on.
        {"after the frame that fires the cue",
         "01:00:00:20",
         "01:00:01:00",
         {run("01:00:00:18", "01:00:01:01"), {T("01:00:00:23")}, run("01:00:01:02", "01:00:01:10")},
         "01:00:01:09",
         {"Timecode jump 01:00:01:00 → 01:00:01:02"}},
        // A rehearsal plays through A and B, then goes back to B's own frame (taken "from B"); the
        // frame after it reads two frames back from there, before B.
        {"after a jump back to the cue's own frame",
         "01:00:04:20",
         "01:00:05:00",
         {run("01:00:04:16", "01:00:05:08"), {T("01:00:05:00"), T("01:00:04:23")}, run("01:00:05:02", "01:00:05:10")},
         "01:00:05:09",
         {"Timecode jump 01:00:05:07 → 01:00:05:02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.step(Cmd::SetFps{25});
        b.step(Cmd::SetCues{{column("A", c.a, 1), column("B", c.b, 2)}});
        b.step(Cmd::SetListening{true});
        std::vector<tc::Tc> seq;
        for (const auto& piece : c.pieces) seq.insert(seq.end(), piece.begin(), piece.end());
        // The sequence becomes an LTC audio signal at 25 fps, read back by a one-lane DecoderBank
        // that collects each decoded frame.
        const std::vector<float> signal = ltcsig::encode_frames(seq, 25.0);

        std::vector<ltc::Frame> out;
        audio::DecoderBank bank({audio::Lane{std::make_shared<audio::Meter>(), 0, 0}},
                                [&](const ltc::Frame& f) { out.push_back(f); }, 25.0);
        // 1920 samples a block: one frame time at 48000 samples a second, so frames reach the loop
        // at the signal's own pace.
        constexpr size_t FRAME_SAMPLES = 48000 / 25;
        std::vector<tc::Tc> reached;
        for (size_t i = 0; i < signal.size(); i += FRAME_SAMPLES) {
            out.clear();
            bank.process(std::span<const float>(signal).subspan(i, std::min(FRAME_SAMPLES, signal.size() - i)), 1);
            // The first frame decoded from a block steps the clock 40 ms and the others in it 0
            // ms, through exchange; a block without a frame still moves the clock 40 ms.
            auto after = 40ms;
            for (const ltc::Frame& f : out) {
                b.step(Cmd::Frame{uint32_t(f.lane), f.tc, f.drop_frame}, std::exchange(after, 0ms));
                reached.push_back(f.tc);
            }
            if (out.empty()) b.step(std::nullopt, after);
        }
        b.step(std::nullopt, 200ms);  // every connect due is sent
        ASSERT_FALSE(reached.empty());
        EXPECT_EQ(reached.back(), T(c.last));
        // Each column is connected once, despite the misread frame reading back across B.
        EXPECT_EQ(starting_with(b.arena.drain(), "/composition/columns/"),
                  (std::vector<std::string>{"/composition/columns/1/connect 1", "/composition/columns/2/connect 1"}));
        EXPECT_EQ(b.jump_lines(), c.jumps);
    }
}

// ---- Commands ----

TEST(WorkerLoop, CuesSplitByLaneAndManualFiringFollowsTheDeck) {
    Bench b;
    auto two = cue("B", "10:00:00:00", model::Action::Clip, 2, 2, 3, 4);
    // Cues on LTC 2 go to engine 1; every other input, 0 and 7 included, goes to engine 0 with LTC
    // 1's, in list order.
    b.step(Cmd::SetCues{{column("A", "01:00:00:00", 1), two, column("C", "02:00:00:00", 2, 0),
                         column("D", "03:00:00:00", 3, 7)}});
    std::vector<std::string> ids[2];
    for (size_t i = 0; i < 2; ++i)
        for (const auto& e : b.loop.engines[i].entries) ids[i].push_back(e.cue.id);
    EXPECT_EQ(ids[0], (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(ids[1], std::vector<std::string>{"B"});

    // By hand, not listening: LTC 2's engine, its prefix, and LTC 1's engine takes its deck.
    b.step(Cmd::Fire{two});
    EXPECT_EQ(b.loop.engines[1].deck, 3u);
    EXPECT_EQ(b.loop.engines[0].deck, 3u);
    // The manual fire also dropped engine 0's early deck switch, if it had one.
    EXPECT_FALSE(b.loop.engines[0].pre_switch);
    auto texts = rig::log_texts(*b.shared);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "LTC 2 · [Manual] 10:00:00:00 → deck 3 / layer 4 clip 2");
    // The deck delay holds the connect; 100 ms later the select and the clip connect have both
    // gone out.
    b.step(std::nullopt, 100ms);
    auto sent = b.arena.drain();
    EXPECT_EQ(starting_with(sent, "/composition/decks/"), std::vector<std::string>{"/composition/decks/3/select 1"});
    EXPECT_EQ(starting_with(sent, "/composition/layers/4/clips/"),
              std::vector<std::string>{"/composition/layers/4/clips/2/connect 1"});

    // An early deck switch planted on engine 1 is dropped when LTC 1 fires by hand, and both
    // engines follow to deck 1.
    b.loop.engines[1].pre_switch = engine::PreSwitch{1, 5, 10};
    b.step(Cmd::Fire{column("A", "01:00:00:00", 1)});
    EXPECT_EQ(b.loop.engines[0].deck, 1u);
    EXPECT_EQ(b.loop.engines[1].deck, 1u);
    EXPECT_FALSE(b.loop.engines[1].pre_switch);

    // By hand too, any input other than 2 is LTC 1.
    for (uint8_t ltc : {0, 3}) {
        b.step(Cmd::Fire{cue("E", "04:00:00:00", model::Action::Column, 5, ltc, 6)});
        const auto manual = rig::log_texts(*b.shared);
        ASSERT_FALSE(manual.empty()) << int(ltc);
        EXPECT_EQ(manual.back(), "[Manual] 04:00:00:00 → deck 6 / column 5") << int(ltc);
    }
}

TEST(WorkerLoop, OptionsReachBothEnginesWithoutLane2LossActions) {
    // lane2_opts takes away lane 2's loss and recovery actions and the custom loss OSC but keeps
    // the lookahead and deck delay; the enabled extra target resolves to an address on the loop's
    // output, and deck names reach both engines alike.
    Bench b;
    model::Options o;
    o.lossAction = model::LossAction::Backup;
    o.recoverAction = model::RecoverAction::Custom;
    o.onLossOsc = "/lost";
    o.onRecoverOsc = "/back";
    o.lookaheadFrames = 3;
    o.deckDelayMs = 120;
    o.extraTargets = {{true, "127.0.0.7", 9000, "B"}};
    b.step(Cmd::SetOptions{o});
    EXPECT_EQ(b.loop.engines[0].opts, o);
    EXPECT_EQ(b.loop.engines[1].opts, worker::lane2_opts(o));
    EXPECT_EQ(b.loop.engines[1].opts.lossAction, model::LossAction::Nothing);
    EXPECT_EQ(b.loop.engines[1].opts.recoverAction, model::RecoverAction::Nothing);
    EXPECT_EQ(b.loop.engines[1].opts.onLossOsc, "");
    EXPECT_EQ(b.loop.engines[1].opts.lookaheadFrames, 3);
    EXPECT_EQ(b.loop.engines[1].opts.deckDelayMs, 120u);
    ASSERT_EQ(b.loop.out.extra_addrs.size(), 1u);
    EXPECT_EQ(b.loop.out.extra_addrs[0].to_string(), "127.0.0.7:9000");

    arena::DeckNameMap decks{{"Intro", 4}};
    b.step(Cmd::SetDecks{decks});
    EXPECT_EQ(b.loop.engines[0].deck_names, decks);
    EXPECT_EQ(b.loop.engines[1].deck_names, decks);
}

TEST(WorkerLoop, AnUnresolvedTargetFailsEveryMessageUntilOneResolves) {
    model::Options o;
    o.deckDelayMs = 0;
    Bench b(o);
    // A blank host resolves to nothing: the failure is logged and there is no main address, so the
    // next fire logs its cue line and a send failure, and the show log gets no OSC lines.
    b.step(Cmd::SetTarget{" ", 7000});
    EXPECT_FALSE(b.loop.out.main);
    b.step(Cmd::Fire{column("A", "01:00:00:00", 2)});
    EXPECT_EQ(rig::log_texts(*b.shared), (std::vector<std::string>{"Address not found:  :7000",
                                                                   "[Manual] 01:00:00:00 → deck 1 / column 2",
                                                                   "OSC send failed: Invalid target address"}));
    EXPECT_TRUE(b.log.osc_lines().empty());
    // Once a target resolves, the next fire sends both messages and osc_sent counts exactly those
    // 2.
    b.step(Cmd::SetTarget{"127.0.0.1", b.arena.addr.port});
    b.step(Cmd::Fire{column("A", "01:00:00:00", 2)});
    EXPECT_EQ(b.arena.drain(), (std::vector<std::string>{"/composition/decks/1/select 1",
                                                         "/composition/columns/2/connect 1"}));
    EXPECT_EQ(b.status().osc_sent, 2u);
}

TEST(WorkerLoop, RepaintAfterLinesAndStateChangesOnly) {
    // Repaints are asked for only on new log lines and state changes: an idle cycle and SetDecks
    // ask none, SetCues one, SetFps and SetListening one each, a Log command one; Stop makes cycle
    // return false.
    Bench b;
    b.step(std::nullopt, 5ms);
    b.step(Cmd::SetDecks{{}});
    EXPECT_EQ(b.repaints, 0);
    b.step(Cmd::SetCues{{}});
    EXPECT_EQ(b.repaints, 1);
    b.step(Cmd::SetFps{30});
    b.step(Cmd::SetListening{true});
    EXPECT_EQ(b.repaints, 3);
    b.step(Cmd::Log{"note", false});
    EXPECT_EQ(b.repaints, 4);
    const auto st = b.status();
    ASSERT_FALSE(st.log.empty());
    EXPECT_EQ(st.log.front().text, "note");
    EXPECT_FALSE(b.step(Cmd::Stop{}));
}

// ---- Scenarios on the worker thread, OSC captured on loopback ----

namespace {

// Runs the real worker thread; the constructor queues the target, the cues, the rate (25 unless
// given) and listening, in that order. repaints is atomic because the worker thread increments it.
struct Show {
    English en;
    rig::Peer arena{"127.0.0.1"};
    rig::ShowLog log;
    std::atomic<int> repaints{0};
    std::optional<worker::Handle> worker;
    worker::SharedPtr shared;

    Show(model::Options opts, std::vector<model::Cue> cues, std::optional<uint32_t> fps = 25) {
        auto spawned = worker::spawn(std::move(opts), [this] { ++repaints; });
        worker = std::move(spawned.handle);
        shared = worker->shared;
        send(Cmd::SetTarget{"127.0.0.1", arena.addr.port});
        send(Cmd::SetCues{std::move(cues)});
        send(Cmd::SetFps{fps});
        send(Cmd::SetListening{true});
    }
    // The handle is reset in the destructor body, stopping the worker before any member is
    // destroyed.
    ~Show() { worker.reset(); }
    void send(Cmd c) { worker->send(std::move(c)); }
    void frame(const char* t, uint32_t lane = 0) { send(Cmd::Frame{lane, T(t), false}); }
    // Frames from `from` on, `n` of them at 25 fps; returns once the worker has handled the last.
    void run(const char* from, int n, uint32_t lane = 0) {
        tc::Tc t = T(from), last = t;
        for (int i = 0; i < n; ++i, t = t.shift(1, 25, false)) {
            send(Cmd::Frame{lane, t, false});
            last = t;
        }
        // The shown timecode runs one frame ahead of what was heard, so the run has been handled
        // once lane shows last + 1; settle fails the test if eventually gives up.
        settle(lane, last.shift(1, 25, false));
    }
    void settle(uint32_t lane, tc::Tc shown) {
        EXPECT_TRUE(eventually([&] { return shared->copy().lanes[lane].tc == shown; }));
    }
    // Polls until the window's log holds the line, failing when eventually times out.
    bool line(const std::string& text) { return eventually([&] { return rig::has_line(*shared, text); }); }
    size_t count(const std::string& text) {
        auto all = rig::log_texts(*shared);
        return static_cast<size_t>(std::count(all.begin(), all.end(), text));
    }
    LtcState state(size_t lane) { return shared->copy().lanes[lane].state; }
};

// A long loss time-out, 60 s by default, so pauses between a scenario's steps are not taken as
// loss; 0 gives the 50 ms floor.
model::Options keep_time(uint32_t loss_ms = 60000) {
    model::Options o;
    o.lossTimeoutMs = loss_ms;
    return o;
}

}  // namespace

TEST(WorkerScenario, ACueListFiresOnTimeAndAgainAfterAJumpBack) {
    Show s(keep_time(), {column("A", "01:00:01:00", 2), cue("B", "01:00:02:00", model::Action::Clip, 4, 1, 1, 2)});
    s.run("01:00:00:20", 3);  // up to 01:00:00:22, shown as :23
    EXPECT_TRUE(s.line("Timecode in: 01:00:00:21"));
    // The deck is selected early; the column waits for its frame.
    EXPECT_EQ(s.arena.drain(), std::vector<std::string>{"/composition/decks/1/select 1"});
    EXPECT_TRUE(s.shared->copy().playing.empty());

    s.frame("01:00:00:23");
    // 00:23 shows 00:24, still one frame before A, so nothing may arrive in 150 ms.
    EXPECT_TRUE(s.arena.silent(150ms)) << "fired a frame early";
    auto before = Clock::now();
    s.frame("01:00:00:24");
    auto got = s.arena.recv_until("/composition/columns/2/connect");
    // 00:24 shows A's own frame, and the connect must come within a second.
    EXPECT_LT(Clock::now() - before, 1s);
    EXPECT_EQ(got, (std::vector<std::string>{"/composition/decks/1/select 1", "/composition/columns/2/connect 1"}));
    EXPECT_TRUE(s.line("[LTC] 01:00:01:00 → deck 1 / column 2"));
    EXPECT_EQ(s.shared->copy().playing, std::vector<std::string>{"A"});

    s.run("01:00:01:00", 25);  // up to 01:00:01:24, shown as 01:00:02:00: B fires
    auto b = s.arena.recv_until("/composition/layers/2/clips/4/connect");
    EXPECT_EQ(starting_with(b, "/composition/layers/2/clips/"),
              std::vector<std::string>{"/composition/layers/2/clips/4/connect 1"});
    EXPECT_EQ(s.shared->copy().playing, (std::vector<std::string>{"A", "B"}));

    // Back before A: nothing plays; reaching A again fires it again.
    s.run("01:00:00:10", 1);
    EXPECT_TRUE(s.shared->copy().playing.empty());
    s.run("01:00:00:24", 1);
    auto again = s.arena.recv_until("/composition/columns/2/connect");
    EXPECT_EQ(starting_with(again, "/composition/columns/"),
              std::vector<std::string>{"/composition/columns/2/connect 1"});
    EXPECT_TRUE(s.arena.silent(150ms));
    EXPECT_EQ(s.shared->copy().playing, std::vector<std::string>{"A"});

    auto show = s.log.tagged("");
    std::vector<std::string> jumps;
    for (const auto& l : show)
        if (l.find("Timecode jump") != std::string::npos) jumps.push_back(l);
    // Both jumps, forward and back, are in the show log, never in the window's log.
    EXPECT_EQ(jumps, (std::vector<std::string>{"Timecode jump 01:00:01:24 → 01:00:00:10",
                                               "Timecode jump 01:00:00:10 → 01:00:00:24"}));
    for (const auto& l : rig::log_texts(*s.shared)) EXPECT_EQ(l.find("jump"), std::string::npos);
    // The jumps do not log a new first frame.
    EXPECT_EQ(s.count("Timecode in: 01:00:00:21"), 1u);
    EXPECT_GE(s.repaints.load(), 1);
    // Every message sent has its show-log line.
    EXPECT_TRUE(eventually([&] { return s.shared->copy().osc_sent == s.log.osc_lines().size(); }));
}

TEST(WorkerScenario, LossAfterTheTimeOutRunsEachLossAction) {
    // A 0 time-out gives the 50 ms floor, so the line comes at least 50 ms after the only frame.
    // Nothing, or no action with a blank custom text, sends nothing; with no action a custom text
    // is sent as it is; clear all sends disconnectall 0, 1, 0, and backup adds the connect of
    // layer 3, column 5.
    struct Case {
        const char* name;
        std::optional<model::LossAction> action;
        std::string custom;
        std::string line;
        std::vector<std::string> sent;
    } cases[] = {
        {"nothing", model::LossAction::Nothing, "", "LTC lost", {}},
        {"absent, blank custom", std::nullopt, "  ", "LTC lost", {}},
        {"clear all", model::LossAction::ClearAll, "", "LTC lost → clear all",
         {"/composition/disconnectall 0", "/composition/disconnectall 1", "/composition/disconnectall 0"}},
        {"backup", model::LossAction::Backup, "", "LTC lost → clear all, backup clip layer 3 slot 5",
         {"/composition/disconnectall 0", "/composition/disconnectall 1", "/composition/disconnectall 0",
          "/composition/layers/3/clips/5/connect 1"}},
        {"custom", model::LossAction::Custom, "/custom/lost 5", "LTC lost → /custom/lost 5", {"/custom/lost 5"}},
        {"absent, custom text", std::nullopt, "/custom/lost 6", "LTC lost → /custom/lost 6", {"/custom/lost 6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::Options o = keep_time(0);
        o.lossAction = c.action;
        o.onLossOsc = c.custom;
        o.backupLayer = 3;
        o.backupColumn = 5;
        Show s(o, {});
        auto sent_at = Clock::now();
        s.frame("01:00:00:00");
        ASSERT_TRUE(s.line(c.line));
        EXPECT_GE(Clock::now() - sent_at, 50ms);
        EXPECT_EQ(s.state(0), LtcState::Lost);
        // Lane 1 never had a frame, so it stays Waiting.
        EXPECT_EQ(s.state(1), LtcState::Waiting);
        EXPECT_EQ(s.arena.drain(200ms), c.sent);
        EXPECT_EQ(s.count(c.line), 1u);
    }
}

TEST(WorkerScenario, ReturnAfterLossRefiresTheCurrentCue) {
    // Frame 05:00 is past A, so A fires at once, the deck delay being 0; after the 50 ms loss
    // ClearAll disconnects everything, and the next frame re-fires A.
    model::Options o = keep_time(0);
    o.lossAction = model::LossAction::ClearAll;
    o.recoverAction = model::RecoverAction::Refire;
    o.deckDelayMs = 0;
    Show s(o, {column("A", "01:00:00:00", 3)});
    s.frame("01:00:05:00");
    EXPECT_EQ(s.arena.recv_until("/composition/columns/3/connect"),
              (std::vector<std::string>{"/composition/decks/1/select 1", "/composition/columns/3/connect 1"}));
    ASSERT_TRUE(s.line("LTC lost → clear all"));
    EXPECT_EQ(s.arena.drain(200ms), (std::vector<std::string>{"/composition/disconnectall 0",
                                                              "/composition/disconnectall 1",
                                                              "/composition/disconnectall 0"}));

    s.frame("01:00:06:00");
    auto back = s.arena.recv_until("/composition/columns/3/connect");
    EXPECT_EQ(starting_with(back, "/composition/columns/"),
              std::vector<std::string>{"/composition/columns/3/connect 1"});
    EXPECT_TRUE(s.line("LTC restored → re-fire the current cue"));
    // The first frame still has its line, while a return after loss is not a first frame.
    EXPECT_EQ(s.count("Timecode in: 01:00:05:01"), 1u);
    EXPECT_EQ(s.count("Timecode in: 01:00:06:01"), 0u) << "a return is not a first frame";
    EXPECT_EQ(s.shared->copy().playing, std::vector<std::string>{"A"});
}

TEST(WorkerScenario, TwoLanesFireTheirOwnCuesWithTheLtc2Prefix) {
    Show s(keep_time(), {column("A", "01:00:01:00", 1), cue("B", "10:00:01:00", model::Action::Clip, 2, 2, 2, 3)});
    // LTC 2 passing LTC 1's cue time fires nothing, and lane 0, without frames, stays Waiting.
    s.run("01:00:00:20", 5, 1);  // LTC 2 at LTC 1's cue time: nothing
    EXPECT_TRUE(s.line("LTC 2 · Timecode in: 01:00:00:21"));
    EXPECT_TRUE(s.arena.silent(150ms));
    EXPECT_EQ(s.state(0), LtcState::Waiting);
    EXPECT_EQ(s.state(1), LtcState::Live);

    // Lane 2's clip cue selects its own deck 2 and logs with the LTC 2 prefix.
    s.run("10:00:00:24", 1, 1);
    auto b = s.arena.recv_until("/composition/layers/3/clips/2/connect");
    EXPECT_EQ(starting_with(b, "/composition/decks/"), std::vector<std::string>{"/composition/decks/2/select 1"});
    EXPECT_TRUE(s.line("LTC 2 · [LTC] 10:00:01:00 → deck 2 / layer 3 clip 2"));

    s.run("01:00:00:24", 1, 0);
    auto a = s.arena.recv_until("/composition/columns/1/connect");
    EXPECT_EQ(starting_with(a, "/composition/decks/"), std::vector<std::string>{"/composition/decks/1/select 1"});
    EXPECT_TRUE(s.line("[LTC] 01:00:01:00 → deck 1 / column 1"));
    EXPECT_TRUE(s.line("Timecode in: 01:00:01:00"));
    EXPECT_EQ(s.shared->copy().playing, (std::vector<std::string>{"A", "B"}));

    // Both lanes lost: LTC 1's action runs once; LTC 2 only notes it.
    model::Options o = keep_time(0);
    o.lossAction = model::LossAction::ClearAll;
    s.send(Cmd::SetOptions{o});
    EXPECT_TRUE(s.line("LTC lost → clear all"));
    EXPECT_TRUE(s.line("LTC 2 · LTC lost"));
    EXPECT_EQ(s.arena.drain(200ms), (std::vector<std::string>{"/composition/disconnectall 0",
                                                              "/composition/disconnectall 1",
                                                              "/composition/disconnectall 0"}));
}

TEST(WorkerScenario, NotArmedFiresNothingUntilArmed) {
    // Not armed, frames are still heard and logged but nothing is sent, not even an early deck
    // select, and no cue line is written.
    model::Options o = keep_time();
    o.armed = false;
    Show s(o, {column("A", "01:00:01:00", 2)});
    s.run("01:00:00:20", 10);
    EXPECT_TRUE(s.line("Timecode in: 01:00:00:21"));
    EXPECT_TRUE(s.arena.silent(150ms));
    EXPECT_EQ(rig::log_texts(*s.shared), std::vector<std::string>{"Timecode in: 01:00:00:21"});

    // Once armed, the next frame, already past A, fires it.
    o.armed = true;
    s.send(Cmd::SetOptions{o});
    s.run("01:00:01:05", 1);
    auto got = s.arena.recv_until("/composition/columns/2/connect");
    EXPECT_EQ(starting_with(got, "/composition/columns/"),
              std::vector<std::string>{"/composition/columns/2/connect 1"});
}

TEST(WorkerScenario, StopDropsWhatIsStillPending) {
    // The manual fire on deck 7 sends the select at once and holds the connect 400 ms; resetting
    // the handle stops the worker, and the connect still pending is never sent.
    model::Options o = keep_time();
    o.deckDelayMs = 400;
    Show s(o, {column("A", "01:00:01:00", 2, 1)});
    s.send(Cmd::Fire{cue("A", "01:00:01:00", model::Action::Column, 2, 1, 7)});
    EXPECT_EQ(s.arena.recv_msg(), "/composition/decks/7/select 1");
    s.worker.reset();
    EXPECT_TRUE(s.arena.silent(600ms)) << "the connect due 400 ms later was sent after Stop";
}
