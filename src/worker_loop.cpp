// The worker loop: commands, LTC frames through the two cue engines, loss, due sends, log hand-off.
#include "i18n.h"
#include "logfile.h"
#include "worker.h"

#include <algorithm>

namespace worker {

namespace {

// Caps each wait, so fade resets and loss checks run at least every 10 ms even when no command
// arrives.
constexpr auto MAX_WAIT = std::chrono::milliseconds(10);
// A floor on the loss timeout: a `lossTimeoutMs` of 0 or 20 still needs more than 50 ms without a
// frame.
constexpr uint32_t MIN_LOSS_MS = 50;
// How much longer than a read's own limits the worker's end waits for a free-play thread.
constexpr auto FREE_PLAY_SLACK = std::chrono::milliseconds(500);

// What one cycle produced: engine lines come before worker lines in the window's log.
struct Cycle {
    Clock::time_point now;
    std::vector<std::string> engine_lines;
    std::vector<Line> worker_lines;
    bool repaint = false;
};

// The `Out` holds references into the loop's pending list and the cycle's lines, so it must not
// outlive either of them.
Out lane_out(Loop& loop, Cycle& cy, size_t lane) {
    return Out(i18n::lane_prefix(lane), loop.pending, cy.engine_lines, cy.now);
}

std::vector<std::string> playing(const Loop& loop) {
    std::vector<std::string> ids = loop.engines[0].active();
    std::vector<std::string> two = loop.engines[1].active();
    ids.insert(ids.end(), std::make_move_iterator(two.begin()), std::make_move_iterator(two.end()));
    return ids;
}

// "HH:MM:SS:FF", with ';' before the frames for drop-frame.
std::string tc_text(const tc::Tc& t, bool drop) {
    // For example, "01:00:00:12" with drop-frame becomes "01:00:00;12"; only the last colon is
    // replaced.
    std::string s = t.to_string();
    if (drop) {
        if (size_t at = s.rfind(':'); at != std::string::npos) s[at] = ';';
    }
    return s;
}

// Runs `f` on one lane's engine with the worker's pending-connect instant, which both engines share:
// Arena has one selected deck, so a select of either lane must wait for a connect of either lane.
template <class F>
void with_engine(Loop& loop, size_t lane, F&& f) {
    engine::Engine& eng = loop.engines[lane];
    // The value is copied in and out around the call. If lane 0 scheduled a connect due at 1200
    // ms, lane 1's engine sees 1200 on its next call and holds its selects until then.
    eng.connect_due_ms = loop.connect_due_ms;
    f(eng);
    loop.connect_due_ms = eng.connect_due_ms;
}

// Both engines agree on the deck Arena shows: a deck change of one is the other's too.
void deck_follow(Loop& loop, size_t lane, std::optional<uint32_t> before) {
    engine::Engine& me = loop.engines[lane];
    engine::Engine& other = loop.engines[1 - lane];
    // Does nothing when this engine has no deck, its deck did not change, or the other engine
    // already shows it. Otherwise the other engine's pending switch is dropped along with its
    // deck.
    if (!me.deck || me.deck == before || other.deck == me.deck) return;
    other.deck = me.deck;
    other.pre_switch.reset();
}

void on_frame(Loop& loop, Cycle& cy, const Cmd::Frame& f, SharedBlock& shared) {
    const size_t lane = f.lane;
    const bool d = f.drop_frame;
    const std::string_view prefix = i18n::lane_prefix(lane);
    LaneTrack& track = loop.lanes[lane];
    engine::Engine& eng = loop.engines[lane];
    Out out = lane_out(loop, cy, lane);

    // Recorded first; `check_loss` measures silence from this cycle instant.
    track.last_frame = cy.now;
    if (const auto& p = track.last_received) {
        // The seconds wrap from 59 to 0 through `% 60`. A rollover from frame 24 of one second to
        // frame 0 of the next detects 25, so 00:00:05:24 followed by 00:00:06:00 gives 25.
        bool next_second = f.tc.seconds == (p->seconds + 1) % 60;
        if (f.tc.frames == 0 && next_second && (p->frames == 23 || p->frames == 24 || p->frames == 29))
            track.detected = p->frames + 1;
    }
    track.last_received = f.tc;
    // The configured rate wins, then the detected one, then 30 until a rollover has been seen.
    const uint32_t rate = loop.fps ? *loop.fps : track.detected.value_or(30);

    if (const auto& q = track.previous) {
        // A jump means the frame is neither the next one nor a repeat. At 25 fps, 10:00:00:24
        // followed by 10:00:01:00 passes, while 10:00:00:24 followed by 10:00:03:00 is logged.
        if (f.tc != q->shift(1, rate, d) && f.tc != *q) {
            // The show log only: a jump is worth a trace, not the operator's attention.
            logfile::write("", std::string(prefix) + i18n::pick("時間碼跳點", "Timecode jump") + " " +
                                   tc_text(*q, d) + " → " + tc_text(f.tc, d));
        }
    }
    track.previous = f.tc;

    const std::optional<uint32_t> deck_before = eng.deck;
    LtcState state;
    {
        std::lock_guard lock(shared.mu);
        state = shared.data.lanes[lane].state;
    }
    // The state is read and the shared lock released before `end_free_play` takes the record's
    // lock, as the lock order requires. A lane still Lost when frames return ends its episode
    // here.
    if (state == LtcState::Lost) end_free_play(*loop.free_play[lane], out);

    eng.fps = rate;
    // A frame is complete only once the next has begun: the one playing now is one further.
    const tc::Tc now_playing = f.tc.shift(1, rate, d);
    with_engine(loop, lane,
                [&](engine::Engine& e) { e.tick(now_playing.shift(e.opts.lookaheadFrames, rate, d), out); });
    deck_follow(loop, lane, deck_before);

    if (loop.fps && track.detected && *loop.fps != *track.detected) {
        std::pair<uint32_t, uint32_t> pair{*loop.fps, *track.detected};
        // Reported once per (configured, detected) pair. `SetFps` and `set_listening` clear the
        // memory, so the same mismatch is reported again after them.
        if (track.reported != pair) {
            track.reported = pair;
            cy.worker_lines.push_back({i18n::msg_fps_mismatch(prefix, pair.first, pair.second), true});
        }
    }

    {
        std::lock_guard lock(shared.mu);
        LaneStatus& st = shared.data.lanes[lane];
        // Logged only when leaving Waiting, which is the first frame after listening turns on. A
        // return from Lost goes Live without this line.
        if (st.state == LtcState::Waiting) cy.engine_lines.push_back(i18n::msg_timecode_in(prefix, now_playing, d));
        st.state = LtcState::Live;
        st.tc = now_playing;
        st.drop_frame = d;
        st.fps = loop.fps ? loop.fps : track.detected;
        st.detected_fps = track.detected;
        shared.data.playing = playing(loop);
    }
    cy.repaint = true;
}

void start_free_play(Loop& loop, size_t lane, const SharedPtr& shared) {
    // The fresh record replaces the lane's, so the next `end_free_play` or `restore_free_play`
    // acts on this episode's clips.
    auto record = std::make_shared<FreePlay>();
    loop.free_play[lane] = record;
    FreePlayJob job;
    // Without a resolved main target, Arena's REST API is read on the loopback address. The port
    // comes from LTC 1's options, and the input is lane + 1.
    job.host = loop.out.main ? loop.out.main->ip_text() : "127.0.0.1";
    job.rest_port = loop.engines[0].opts.restPort;
    job.targets = loop.out.all_targets();
    job.record = std::move(record);
    job.shared = shared;
    job.lane = lane;
    job.input = static_cast<uint8_t>(lane + 1);
    job.limits = loop.web_limits;
    job.runs = loop.free_runs;
    spawn_free_play(std::move(job));  // a thread that cannot be made is not reported
}

void check_loss(Loop& loop, Cycle& cy, const SharedPtr& shared) {
    for (size_t lane = 0; lane < 2; ++lane) {
        const auto& last = loop.lanes[lane].last_frame;
        if (!last) continue;
        engine::Engine& eng = loop.engines[lane];
        auto limit = std::chrono::milliseconds(std::max(eng.opts.lossTimeoutMs, MIN_LOSS_MS));
        // The check is strictly greater than the limit: with 200 ms, a lane is lost only once more
        // than 200 ms have passed since its last frame.
        if (cy.now - *last <= limit) continue;
        {
            std::lock_guard lock(shared->mu);
            LtcState& state = shared->data.lanes[lane].state;
            // Only a Live lane turns Lost, so the engine's loss handling and a free-play thread
            // run once per stretch of silence.
            if (state != LtcState::Live) continue;  // a loss is handled once
            state = LtcState::Lost;
        }
        Out out = lane_out(loop, cy, lane);
        with_engine(loop, lane, [&](engine::Engine& e) { e.on_ltc_lost(out); });
        // LTC 1's setting decides for either lane.
        if (model::effective_loss_action(loop.engines[0].opts) == model::LossAction::FreePlay)
            start_free_play(loop, lane, shared);
        cy.repaint = true;
    }
}

void set_listening(Loop& loop, Cycle& cy, bool on, SharedBlock& shared) {
    loop.listening = on;
    std::vector<SockAddr> targets = loop.out.all_targets();
    // Both episodes end with their switch-backs sent at once on the socket, not through the
    // pending list.
    size_t n = restore_free_play(loop.free_play, loop.out.socket ? &*loop.out.socket : nullptr, targets);
    if (n > 0) cy.worker_lines.push_back({i18n::msg_clips_back_to_smpte(static_cast<i18n::Num>(n)), false});
    // Clearing the tracks drops `last_frame`, so `check_loss` ignores each lane until a new frame
    // arrives. It also forgets the detected rate and the jump history.
    loop.lanes = {};
    for (auto& e : loop.engines) e.reset_position();
    std::lock_guard lock(shared.mu);
    // The configured rate stays in the status. Listening on starts Waiting, and off starts Off.
    for (auto& st : shared.data.lanes) st = LaneStatus{std::nullopt, false, loop.fps, std::nullopt,
                                                       on ? LtcState::Waiting : LtcState::Off};
    shared.data.playing.clear();
    cy.repaint = true;
}

// Carries out one command; false when the loop is to end.
bool handle(Loop& loop, Cycle& cy, Cmd&& cmd, const SharedPtr& shared) {
    return std::visit(
        [&](auto&& c) -> bool {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Cmd::Frame>) {
                // Frames for a lane above 1, or frames arriving while not listening, are dropped.
                if (c.lane <= 1 && loop.listening) on_frame(loop, cy, c, *shared);
            } else if constexpr (std::is_same_v<C, Cmd::SetCues>) {
                // `split_lanes` returns LTC 2's cues first, hence the order of the binding.
                auto [two, one] = split_lanes(c.cues);
                loop.engines[0].set_cues(one);
                loop.engines[1].set_cues(two);
                std::vector<std::string> ids = playing(loop);
                std::lock_guard lock(shared->mu);
                shared->data.playing = std::move(ids);
                cy.repaint = true;
            } else if constexpr (std::is_same_v<C, Cmd::SetOptions>) {
                loop.out.set_extra(c.opts.extraTargets);
                // LTC 2's copy is made before LTC 1's options are moved from `c.opts`.
                loop.engines[1].opts = lane2_opts(c.opts);
                loop.engines[0].opts = std::move(c.opts);
            } else if constexpr (std::is_same_v<C, Cmd::SetTarget>) {
                // The lookup blocks the worker. On failure the main target is empty, and due
                // messages reach only the extra targets.
                loop.out.main = resolve(c.host, c.port);
                if (!loop.out.main) cy.worker_lines.push_back({i18n::msg_address_not_found(c.host, c.port), true});
            } else if constexpr (std::is_same_v<C, Cmd::Fire>) {
                size_t lane = model::ltc_lane(c.cue.ltc);
                // A manual fire runs on the lane of the cue's LTC, with the same deck sharing as
                // for frames.
                std::optional<uint32_t> before = loop.engines[lane].deck;
                Out out = lane_out(loop, cy, lane);
                with_engine(loop, lane, [&](engine::Engine& e) {
                    e.fire({std::move(c.cue)}, i18n::pick("手動", "Manual"), out);
                });
                deck_follow(loop, lane, before);
            } else if constexpr (std::is_same_v<C, Cmd::SetListening>) {
                set_listening(loop, cy, c.on, *shared);
            } else if constexpr (std::is_same_v<C, Cmd::SetFps>) {
                loop.fps = c.fps;
                for (auto& t : loop.lanes) t.reported.reset();
                std::lock_guard lock(shared->mu);
                // Each lane shows the configured rate, or, with none, its own detected rate.
                for (size_t i = 0; i < 2; ++i) shared->data.lanes[i].fps = c.fps ? c.fps : loop.lanes[i].detected;
                cy.repaint = true;
            } else if constexpr (std::is_same_v<C, Cmd::SetDecks>) {
                // A copy goes to LTC 2's engine before the map is moved into LTC 1's.
                loop.engines[1].deck_names = c.decks;
                loop.engines[0].deck_names = std::move(c.decks);
            } else if constexpr (std::is_same_v<C, Cmd::Log>) {
                cy.worker_lines.push_back({std::move(c.text), c.error});
            } else if constexpr (std::is_same_v<C, Cmd::Stop>) {
                std::vector<SockAddr> targets = loop.out.all_targets();
                restore_free_play(loop.free_play, loop.out.socket ? &*loop.out.socket : nullptr, targets);
                // Returning false makes `cycle` skip the loss check, the due sends and the
                // hand-off, so messages still pending are never sent.
                return false;
            }
            return true;
        },
        std::move(cmd.v));
}

void hand_off(SharedBlock& shared, Cycle& cy, const Repaint& repaint) {
    // With no lines, a repaint happens only if the cycle asked for one. With lines, it always
    // happens.
    if (cy.engine_lines.empty() && cy.worker_lines.empty()) {
        if (cy.repaint && repaint) repaint();
        return;
    }
    {
        std::lock_guard lock(shared.mu);
        // All lines are pushed under one lock, engine lines before worker lines. Since `push_log`
        // puts each line at the front, the last worker line ends up on top.
        for (auto& l : cy.engine_lines) push_log(shared.data, std::move(l), false);
        for (auto& l : cy.worker_lines) push_log(shared.data, std::move(l.text), l.error);
    }
    if (repaint) repaint();
}

}  // namespace

model::Options lane2_opts(const model::Options& opts) {
    model::Options o = opts;
    o.onLossOsc.clear();
    o.onRecoverOsc.clear();
    o.lossAction = model::LossAction::Nothing;
    o.recoverAction = model::RecoverAction::Nothing;
    return o;
}

std::pair<std::vector<model::Cue>, std::vector<model::Cue>> split_lanes(const std::vector<model::Cue>& cues) {
    std::pair<std::vector<model::Cue>, std::vector<model::Cue>> out;
    // Lane 1 (LTC 2) goes into `first`; any other lane value goes into `second`.
    for (const auto& c : cues) (model::ltc_lane(c.ltc) == 1 ? out.first : out.second).push_back(c);
    return out;
}

Loop Loop::create(model::Options opts, SharedBlock& shared) {
    Loop loop;
    // A socket failure is logged at once. Later sends then reach nobody.
    loop.out.socket = Socket::open();
    if (!loop.out.socket) {
        std::lock_guard lock(shared.mu);
        push_log(shared.data,
                 i18n::pick("無法開啟 UDP socket，OSC 送不出去", "Cannot open UDP socket; OSC cannot be sent"), true);
    }
    loop.out.set_extra(opts.extraTargets);
    // LTC 2's engine is built from a copy before `opts` is moved into LTC 1's.
    loop.engines[1] = engine::Engine(lane2_opts(opts));
    loop.engines[0] = engine::Engine(std::move(opts));
    loop.out.main = resolve("127.0.0.1", 7000);
    loop.start = Clock::now();
    return loop;
}

// For example, a message due in 3 ms gives 3 ms, an overdue one gives zero, and an empty list
// gives 10 ms.
Clock::duration wait_time(const std::vector<Pending>& pending, Clock::time_point now) {
    Clock::duration wait = MAX_WAIT;
    for (const auto& p : pending) {
        Clock::duration left = p.due <= now ? Clock::duration::zero() : p.due - now;
        wait = std::min(wait, left);
    }
    return wait;
}

bool cycle(Loop& loop, std::optional<Cmd> cmd, Clock::time_point now, const SharedPtr& shared,
           const Repaint& repaint) {
    Cycle cy;
    cy.now = now;
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - loop.start).count();
    // Milliseconds since `start`, clamped at 0. This is the time base of the engines' fade and
    // connect instants.
    uint64_t ms = since > 0 ? static_cast<uint64_t>(since) : 0;
    for (size_t lane = 0; lane < 2; ++lane) {
        Out out = lane_out(loop, cy, lane);
        // Fades due by now are reset before the command, so a command in this cycle sees them
        // already ended.
        loop.engines[lane].reset_due_fades(ms, out);
    }
    // Once its instant has passed, the shared connect time no longer holds back any select.
    if (loop.connect_due_ms && ms > *loop.connect_due_ms) loop.connect_due_ms.reset();  // as the engines do
    if (cmd && !handle(loop, cy, std::move(*cmd), shared)) return false;  // Stop drops the rest
    if (loop.listening) check_loss(loop, cy, shared);
    // Never before `now`: a cycle's own delay-0 messages are due in it.
    send_due(loop.out, loop.pending, std::max(Clock::now(), now), cy.worker_lines, *shared);
    hand_off(*shared, cy, repaint);
    return true;
}

void run_loop(Receiver<Cmd>& rx, const SharedPtr& shared, Loop& loop, const Repaint& repaint) {
    for (;;) {
        Received<Cmd> got = rx.recv_timeout(wait_time(loop.pending, Clock::now()));
        // The loop ends only when the queue is empty and every sender is gone.
        if (got.disconnected) break;
        // On a time-out the value is empty, but the cycle still runs for fades, loss and due
        // sends.
        if (!cycle(loop, std::move(got.value), Clock::now(), shared, repaint)) break;
    }
    // A free-play thread may still be waiting on Arena's web server; one that outlived the worker
    // could write to the show log or the status after they are gone.
    loop.free_runs->wait_idle(loop.web_limits.connect + loop.web_limits.io + FREE_PLAY_SLACK);
}

void run(Receiver<Cmd> rx, SharedPtr shared, model::Options opts, Repaint repaint) {
    Loop loop = Loop::create(std::move(opts), *shared);
    run_loop(rx, shared, loop, repaint);
}

}  // namespace worker
