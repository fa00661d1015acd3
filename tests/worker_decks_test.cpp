// Two lanes, one Arena: a deck select of either lane waits for the column or clip connect that the
// other lane still has waiting, so that connect plays on the deck it was meant for.
#include <gtest/gtest.h>

#include "i18n.h"
#include "worker.h"
#include "worker_rig.h"

using namespace std::chrono_literals;
using worker::Clock;
using worker::Cmd;

namespace {

model::Cue cue(const char* id, const char* time, uint32_t column, uint8_t ltc, uint32_t deck) {
    model::Cue c;
    c.id = id;
    c.time = time;
    c.action = model::Action::Column;
    c.column = column;
    c.ltc = ltc;
    c.deck = deck;
    return c;
}

// The loop cycle by cycle on the test's clock; OSC captured on loopback.
struct Bench {
    rig::Peer arena{"127.0.0.1"};
    rig::ShowLog log;
    worker::SharedPtr shared = std::make_shared<worker::SharedBlock>();
    worker::Loop loop;
    Clock::time_point t0;

    explicit Bench(uint32_t deck_wait_ms) {
        model::Options o;
        o.deckDelayMs = deck_wait_ms;
        o.lossTimeoutMs = 60000;
        loop = worker::Loop::create(std::move(o), *shared);
        loop.out.main = arena.addr;
        t0 = loop.start;
        at(0ms, Cmd::SetFps{25});
        at(0ms, Cmd::SetListening{true});
    }
    void at(std::chrono::milliseconds t, std::optional<Cmd> cmd = std::nullopt) {
        worker::cycle(loop, std::move(cmd), t0 + t, shared, {});
    }
    void frame(std::chrono::milliseconds t, uint32_t lane, const char* tc) {
        at(t, Cmd::Frame{lane, *tc::Tc::parse(tc), false});
    }
    // The selects and connects that went out, in order.
    std::vector<std::string> decks_and_connects() {
        std::vector<std::string> out;
        for (auto& m : arena.drain(100ms))
            if (m.find("/select") != std::string::npos || m.find("/connect") != std::string::npos) out.push_back(m);
        return out;
    }
};

}  // namespace

TEST(WorkerDecks, TheOtherLanesSelectWaitsForAPendingConnect) {
    Bench b(60);
    b.at(0ms, Cmd::SetCues{{cue("A", "01:00:00:00", 2, 1, 2), cue("B", "10:00:00:00", 5, 2, 3)}});
    b.frame(0ms, 0, "00:59:59:24");   // LTC 1's column on deck 2: select now, connect in 60 ms
    b.frame(20ms, 1, "09:59:59:24");  // LTC 2's column on deck 3, 20 ms later
    // The test's clock runs ahead of the real one, so each cycle sends only what its instant has due.
    for (int ms : {40, 60, 61, 62, 80, 120, 121, 122, 200}) b.at(std::chrono::milliseconds(ms));
    EXPECT_EQ(b.decks_and_connects(),
              (std::vector<std::string>{"/composition/decks/2/select 1", "/composition/columns/2/connect 1",
                                        "/composition/decks/3/select 1", "/composition/columns/5/connect 1"}));
    // Both engines now take Arena to be on deck 3.
    EXPECT_EQ(b.loop.engines[0].deck, 3u);
    EXPECT_EQ(b.loop.engines[1].deck, 3u);
}

TEST(WorkerDecks, AnEarlyDeckSwitchOfTheOtherLaneWaitsToo) {
    Bench b(60);
    b.at(0ms, Cmd::SetCues{{cue("A", "01:00:00:00", 2, 1, 2), cue("B", "10:00:00:00", 5, 2, 3)}});
    b.frame(0ms, 0, "00:59:59:24");
    // LTC 2's cue is two frames ahead: close enough to select its deck early, but not before LTC 1's
    // connect has gone out; the cue itself then selects deck 3 as usual.
    b.frame(20ms, 1, "09:59:59:22");
    b.at(40ms);
    b.frame(60ms, 1, "09:59:59:23");
    b.frame(100ms, 1, "09:59:59:24");
    for (int ms : {120, 160, 161, 200}) b.at(std::chrono::milliseconds(ms));
    auto sent = b.decks_and_connects();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "/composition/decks/2/select 1");
    EXPECT_EQ(sent[1], "/composition/columns/2/connect 1");
    EXPECT_EQ(sent[2], "/composition/decks/3/select 1");
    EXPECT_EQ(sent.back(), "/composition/columns/5/connect 1");
}

// By hand the same holds: a manual cue on LTC 2 does not overtake LTC 1's waiting connect.
TEST(WorkerDecks, AManualCueOfTheOtherLaneWaitsToo) {
    Bench b(60);
    b.at(0ms, Cmd::Fire{cue("A", "01:00:00:00", 2, 1, 2)});
    b.at(20ms, Cmd::Fire{cue("B", "10:00:00:00", 5, 2, 3)});
    for (int ms : {40, 60, 61, 62, 121, 122, 200}) b.at(std::chrono::milliseconds(ms));
    EXPECT_EQ(b.decks_and_connects(),
              (std::vector<std::string>{"/composition/decks/2/select 1", "/composition/columns/2/connect 1",
                                        "/composition/decks/3/select 1", "/composition/columns/5/connect 1"}));
    EXPECT_FALSE(b.loop.connect_due_ms.has_value()) << "forgotten once passed";
}
