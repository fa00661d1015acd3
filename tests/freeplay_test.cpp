/*
 * Tests "keep playing" on loss of timecode. For a lane, the worker reads Arena's composition over
 * its web port and switches each connected clip on that lane's SMPTE input to Timeline
 * (transporttype 0). It records each switched clip as {layer, clip, input} and later sends it back
 * with the value input + 1. The first tests run free_play, restore_free_play and end_free_play
 * directly. The Stage tests drive the worker thread against a fake Arena and a UDP peer. These
 * cover loss, return, listening off, Stop, and a read that answers late.
 */
#include "worker.h"
#include "worker_rig.h"

#include "i18n.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using arena::PlayingClip;
using worker::Clock;
using worker::Cmd;
using worker::LtcState;
using rig::eventually;

namespace {

struct English {
    // The expected log texts are English. The destructor sets the language back to ZhHant for
    // later tests.
    English() { i18n::set_lang(i18n::Lang::En); }
    ~English() { i18n::set_lang(i18n::Lang::ZhHant); }
};

// Arena playing two SMPTE 1 clips (layer 1 clip 1, layer 2 clip 3), one SMPTE 2 clip (layer 3
// clip 2), and clips that do not count.
const std::string COMPOSITION = R"({"layers":[
    {"clips":[{"connected":{"value":"Connected"},"transporttype":{"value":"SMPTE 1"}},
              {"connected":"Disconnected","transporttype":"SMPTE 1"}]},
    {"clips":[{"connected":"Connected","transporttype":"Timeline"},{"connected":"Empty"},
              {"connected":"Connected","transporttype":"SMPTE 1"}]},
    {"clips":[{"connected":"Disconnected","transporttype":"SMPTE 2"},
              {"connected":"Connected","transporttype":"SMPTE 2"}]}]})";

// The text that a Peer drains for one transporttype message. For example, tt(2, 3, 0) is
// "/composition/layers/2/clips/3/transporttype 0".
std::string tt(uint32_t layer, uint32_t clip, int value) {
    return "/composition/layers/" + std::to_string(layer) + "/clips/" + std::to_string(clip) + "/transporttype " +
           std::to_string(value);
}

// A free-play record that is not done, holding the given clips as already switched.
worker::FreePlayPtr record(std::vector<PlayingClip> clips = {}) {
    auto r = std::make_shared<worker::FreePlay>();
    r->clips = std::move(clips);
    return r;
}

}  // namespace

// ---- The free-play thread's body, run in place ----

TEST(FreePlay, SwitchesOnlyTheLanesClipsToTimeline) {
    English en;
    struct Case {
        const char* name;
        std::optional<std::string> body;  // none: nothing listens
        size_t lane;
        bool done;
        std::vector<std::string> sent;
        // Only the start of the line is compared, because the unreachable case goes on with a port
        // and a reason.
        std::string line;  // the start of the one line; empty for none
        bool error;
        std::vector<PlayingClip> kept;
    } cases[] = {
        {"LTC 1", COMPOSITION, 0, false, {tt(1, 1, 0), tt(2, 3, 0)},
         "Keep playing: 2 SMPTE 1 clip(s) switched to Timeline", false, {{1, 1, 1}, {2, 3, 1}}},
        {"LTC 2", COMPOSITION, 1, false, {tt(3, 2, 0)}, "LTC 2 · Keep playing: 1 SMPTE 2 clip(s) switched to Timeline",
         false, {{3, 2, 2}}},
        {"episode already over", COMPOSITION, 0, true, {}, "", false, {}},
        {"not a composition", std::string("<html>busy</html>"), 0, false, {},
         "Keep playing: 0 SMPTE 1 clip(s) switched to Timeline", false, {}},
        {"web server unreachable", std::nullopt, 1, false, {},
         "LTC 2 · Keep playing: can't read Arena's playing clips (Cannot reach Arena Webserver (127.0.0.1:", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second target is IPv6. When that socket cannot be opened (fd < 0), it is left out
        // and its expectations are skipped.
        rig::Peer main("127.0.0.1"), extra("::1");
        rig::ShowLog log;
        std::optional<rig::FakeArena> web;
        if (c.body) web.emplace(*c.body);
        worker::FreePlayJob job;
        job.host = "127.0.0.1";
        // With no fake Arena, a closed port makes the read fail, which gives the error line and
        // sends nothing.
        job.rest_port = web ? web->port : rig::closed_port();
        job.targets = {main.addr};
        if (extra.fd >= 0) job.targets.push_back(extra.addr);
        job.record = record();
        job.record->done = c.done;
        job.shared = std::make_shared<worker::SharedBlock>();
        job.lane = c.lane;
        // Lane 0 reads SMPTE 1 clips and lane 1 reads SMPTE 2, as in the "LTC 2" case, which
        // switches only layer 3 clip 2.
        job.input = static_cast<uint8_t>(c.lane + 1);

        worker::free_play(job);

        EXPECT_EQ(main.drain(), c.sent);
        if (extra.fd >= 0) {
            EXPECT_EQ(extra.drain(), c.sent);
        }
        // A clip is recorded only when its switch is sent. The done case and the non-composition
        // body both leave the record empty.
        EXPECT_EQ(job.record->clips, c.kept);
        auto s = job.shared->copy();
        if (c.line.empty()) {
            EXPECT_TRUE(s.log.empty());
        } else {
            ASSERT_EQ(s.log.size(), 1u);
            // rfind at position 0 returns 0 only when the text starts with c.line.
            EXPECT_EQ(s.log[0].text.rfind(c.line, 0), 0u) << s.log[0].text;
            EXPECT_EQ(s.log[0].error, c.error);
        }
        // Each transport message sent gets its own show-log line.
        EXPECT_EQ(log.osc_lines().size(), c.sent.size());
    }
}

TEST(FreePlay, RestoreSendsEachClipBackToItsInput) {
    English en;
    rig::Peer main("127.0.0.1"), extra("127.0.0.1");
    rig::ShowLog log;
    auto socket = worker::Socket::open();
    ASSERT_TRUE(socket);
    std::vector<worker::SockAddr> targets = {main.addr, extra.addr};

    worker::FreePlays recs = {record({{1, 1, 1}, {2, 3, 1}}), record({{3, 2, 2}})};
    // The count is the number of clips across all records: 2 + 1 = 3. Each clip is restored with
    // its input + 1: input 1 gives 2, input 2 gives 3.
    EXPECT_EQ(worker::restore_free_play(recs, &*socket, targets), 3u);
    std::vector<std::string> want = {tt(1, 1, 2), tt(2, 3, 2), tt(3, 2, 3)};
    EXPECT_EQ(main.drain(), want);
    EXPECT_EQ(extra.drain(), want);
    for (const auto& r : recs) {
        EXPECT_TRUE(r->done);
        EXPECT_TRUE(r->clips.empty());
    }
    EXPECT_EQ(log.osc_lines().size(), 3u);

    // Nothing recorded: nothing sent.
    EXPECT_EQ(worker::restore_free_play(recs, &*socket, targets), 0u);
    // No socket: the records are emptied and counted all the same.
    worker::FreePlays kept = {record({{4, 4, 1}}), record({{5, 1, 2}, {6, 1, 2}})};
    // Without a socket, nothing is sent, but the clips are still counted (1 + 2 = 3) and the
    // records are still cleared and marked done.
    EXPECT_EQ(worker::restore_free_play(kept, nullptr, targets), 3u);
    EXPECT_TRUE(kept[0]->clips.empty() && kept[1]->clips.empty() && kept[0]->done && kept[1]->done);
    EXPECT_TRUE(main.silent());
}

TEST(FreePlay, ReturnOfTimecodeSchedulesTheSwitchBackOnTheLane) {
    English en;
    std::vector<worker::Pending> pending;
    std::vector<std::string> lines;
    auto now = Clock::now();
    // An Out gathers messages into pending and lines into lines, with each line starting with the
    // lane's prefix.
    worker::Out lane2("LTC 2 · ", pending, lines, now);
    auto rec = record({{3, 2, 2}, {1, 1, 1}});
    worker::end_free_play(*rec, lane2);
    ASSERT_EQ(pending.size(), 2u);
    // The switch back is queued to be due now rather than sent directly, and it keeps the order in
    // which the clips were recorded.
    EXPECT_EQ(pending[0].due, now);
    EXPECT_EQ(pending[0].msg, (osc::Msg{"/composition/layers/3/clips/2/transporttype", {osc::Arg{int32_t{3}}}}));
    EXPECT_EQ(pending[1].msg, (osc::Msg{"/composition/layers/1/clips/1/transporttype", {osc::Arg{int32_t{2}}}}));
    EXPECT_EQ(lines, std::vector<std::string>{"LTC 2 · LTC restored → 2 clip(s) back to SMPTE"});
    EXPECT_TRUE(rec->done);
    EXPECT_TRUE(rec->clips.empty());

    worker::end_free_play(*rec, lane2);  // nothing recorded: nothing sent, nothing said
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_EQ(lines.size(), 1u);
}

// ---- Keep playing on the worker thread, against a fake Arena ----

namespace {

// A running worker whose loss action is FreePlay and whose web port is the fake Arena's. It sends
// to one peer at 25 fps with listening on. When gated, the fake Arena holds each answer until
// release().
struct Stage {
    English en;
    rig::Peer arena{"127.0.0.1"};
    rig::ShowLog log;
    rig::FakeArena web;
    std::optional<worker::Handle> worker;
    worker::SharedPtr shared;

    Stage(uint32_t loss_ms, bool gated = false) : web(COMPOSITION, gated) {
        model::Options o;
        o.lossTimeoutMs = loss_ms;
        o.lossAction = model::LossAction::FreePlay;
        o.restPort = web.port;
        auto spawned = worker::spawn(o, {});
        worker = std::move(spawned.handle);
        shared = worker->shared;
        send(Cmd::SetTarget{"127.0.0.1", arena.addr.port});
        send(Cmd::SetFps{25});
        send(Cmd::SetListening{true});
    }
    // The worker is stopped first, while the peer, the show log and the fake Arena still exist to
    // receive its last messages.
    ~Stage() { worker.reset(); }
    void send(Cmd c) { worker->send(std::move(c)); }
    // Sends one frame on the lane. With no frame after it, the lane is counted as lost once
    // lossTimeoutMs has passed.
    void frame(const char* t, uint32_t lane = 0) { send(Cmd::Frame{lane, *tc::Tc::parse(t), false}); }
    size_t count(const std::string& text) {
        auto all = rig::log_texts(*shared);
        return static_cast<size_t>(std::count(all.begin(), all.end(), text));
    }
    // Waits until the text has been logged exactly n times.
    bool lines(const std::string& text, size_t n) {
        return eventually([&] { return count(text) == n; });
    }
    LtcState state(size_t lane) { return shared->copy().lanes[lane].state; }
};

}  // namespace

TEST(FreePlayWorker, ClipsGoToTimelineOnLossAndBackOnReturnListeningAndStop) {
    // A loss timeout of 300 ms: one frame followed by silence makes LTC 1 lost about 300 ms later.
    Stage s(300);
    const std::string switched1 = "Keep playing: 2 SMPTE 1 clip(s) switched to Timeline";

    // Loss of LTC 1: its SMPTE 1 clips run on.
    s.frame("01:00:00:00");
    ASSERT_TRUE(s.lines(switched1, 1));
    EXPECT_EQ(s.state(0), LtcState::Lost);
    EXPECT_EQ(s.count("LTC lost → keep playing"), 1u);
    EXPECT_EQ(s.arena.drain(), (std::vector<std::string>{tt(1, 1, 0), tt(2, 3, 0)}));

    // Timecode returns: back to SMPTE 1 within the same cycle.
    s.frame("01:00:05:00");
    EXPECT_EQ(s.arena.recv_until(tt(2, 3, 2)), (std::vector<std::string>{tt(1, 1, 2), tt(2, 3, 2)}));
    EXPECT_TRUE(s.lines("LTC restored → 2 clip(s) back to SMPTE", 1));
    EXPECT_EQ(s.state(0), LtcState::Live);

    // Lost again, then listening switched off: back, with the worker's own line.
    ASSERT_TRUE(s.lines(switched1, 2));
    EXPECT_EQ(s.arena.drain(), (std::vector<std::string>{tt(1, 1, 0), tt(2, 3, 0)}));
    s.send(Cmd::SetListening{false});
    EXPECT_EQ(s.arena.recv_until(tt(2, 3, 2)), (std::vector<std::string>{tt(1, 1, 2), tt(2, 3, 2)}));
    EXPECT_TRUE(s.lines("2 clip(s) back to SMPTE", 1));

    // LTC 2 lost: its SMPTE 2 clip runs on; Stop sends it back without a line.
    s.send(Cmd::SetListening{true});
    s.frame("02:00:00:00", 1);
    ASSERT_TRUE(s.lines("LTC 2 · Keep playing: 1 SMPTE 2 clip(s) switched to Timeline", 1));
    EXPECT_EQ(s.count("LTC 2 · LTC lost"), 1u) << "LTC 2's own loss action is nothing";
    EXPECT_EQ(s.arena.drain(), std::vector<std::string>{tt(3, 2, 0)});
    auto before = rig::log_texts(*s.shared);
    // Resetting the handle is the Stop: the SMPTE 2 clip goes back with 3, and no log line is
    // added.
    s.worker.reset();
    EXPECT_EQ(s.arena.recv_msg(), tt(3, 2, 3));
    EXPECT_TRUE(s.arena.silent());
    EXPECT_EQ(rig::log_texts(*s.shared), before);
    // One read per loss episode: two on LTC 1 and one on LTC 2.
    EXPECT_EQ(s.web.requests(), 3);
    // Every transport message has its show-log line.
    EXPECT_EQ(s.log.osc_lines().size(), 10u);
}

TEST(FreePlayWorker, ALateReadAfterTheReturnSwitchesNothing) {
    Stage s(60, true);
    s.frame("01:00:00:00");
    // The gate keeps this read waiting while timecode returns and the options drop the FreePlay
    // action.
    ASSERT_TRUE(eventually([&] { return s.web.requests() == 1; })) << "no read of Arena's clips";
    s.frame("01:00:00:01");
    // No more episodes from here on.
    s.send(Cmd::SetOptions{model::Options{}});
    ASSERT_TRUE(eventually([&] { return s.state(0) == LtcState::Live; }));
    EXPECT_EQ(s.count("LTC restored"), 1u);
    // The late answer comes after the return, so it must switch nothing and start no new read.
    s.web.release();
    ASSERT_TRUE(eventually([&] { return s.web.answered() == 1; }));
    EXPECT_TRUE(s.arena.silent(300ms));
    for (const auto& l : rig::log_texts(*s.shared)) {
        EXPECT_EQ(l.find("Keep playing"), std::string::npos) << l;
        EXPECT_EQ(l.find("back to SMPTE"), std::string::npos) << l;
    }
    EXPECT_EQ(s.web.requests(), 1);
}

TEST(FreePlayWorker, StopWaitsForAReadStillRunning) {
    Stage s(60, true);
    s.frame("01:00:00:00");
    ASSERT_TRUE(eventually([&] { return s.web.requests() == 1; })) << "no read of Arena's clips";
    // Releases the held answer after 300 ms, so a Stop that does not wait for the read would take
    // far less than 200 ms.
    std::thread answer([&] {
        std::this_thread::sleep_for(300ms);
        s.web.release();
    });
    auto t0 = Clock::now();
    s.worker.reset();
    auto took = Clock::now() - t0;
    answer.join();
    EXPECT_GE(took, 200ms) << "the worker ended while its free-play thread was still reading";
    // A count of 1 means only the test still holds the shared block, so no free-play thread is
    // left running.
    EXPECT_EQ(s.shared.use_count(), 1) << "a free-play thread still holds the shared status";
    EXPECT_EQ(s.web.answered(), 1);
    // Stop came first: the late answer switches nothing.
    EXPECT_TRUE(s.arena.silent(100ms));
    for (const auto& l : rig::log_texts(*s.shared)) EXPECT_EQ(l.find("Keep playing:"), std::string::npos) << l;
}
