/*
 * Tests the worker module: the multi-producer channel, the shared log ring, target filtering and
 * address parsing, OSC delivery with rate-limited error lines, scheduling of pending messages, and
 * the worker thread with its spawn handle. The tests send real UDP datagrams to loopback
 * `rig::Peer` sockets and read the show log file through `ShowLog`. The thread tests drive
 * `run_loop` with `Cmd` values over a channel. A `Stop` drops messages that are still pending.
 * Losing every sender ends the loop without the switch-back that a `Stop` performs.
 */
#include "worker.h"
#include "worker_rig.h"

#include "i18n.h"
#include "logfile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using worker::Clock;
using worker::Cmd;
using worker::SockAddr;

namespace {

using rig::eventually;
using rig::Peer;
using rig::ShowLog;

// Builds a message with one int32 argument, 1 by default, which is why the show log lines below
// read "addr 1".
osc::Msg msg(std::string addr, int32_t v = 1) { return osc::Msg{std::move(addr), {osc::Arg{v}}}; }

model::Target target(const char* host, uint16_t port, bool enabled = true, const char* name = "") {
    return model::Target{enabled, host, port, name};
}

}  // namespace

// ---- Channel ----

TEST(WorkerChannel, OrderTimeoutAndDisconnect) {
    auto [tx, rx] = worker::channel<int>();
    // With a sender still alive, an empty channel times out with neither a value nor
    // `disconnected`, so a timeout is distinguishable from a disconnect.
    auto first = rx.recv_timeout(20ms);
    EXPECT_FALSE(first.value);
    EXPECT_FALSE(first.disconnected);
    {
        // A copied Sender feeds the same queue; destroying `copy` at the end of the block does not
        // disconnect, because `tx` still lives.
        worker::Sender<int> copy = tx;
        EXPECT_TRUE(tx.send(1));
        EXPECT_TRUE(copy.send(2));
    }
    EXPECT_TRUE(tx.send(3));
    { auto drop = std::move(tx); }
    // Queued values still come out after the last sender is gone.
    for (int want : {1, 2, 3}) {
        // A zero timeout must still return values already queued, so draining never depends on
        // waiting.
        auto r = rx.recv_timeout(0ms);
        ASSERT_TRUE(r.value);
        EXPECT_EQ(*r.value, want);
    }
    auto end = Clock::now();
    // With the queue empty and no sender left, `recv_timeout` returns `disconnected` at once
    // rather than after 10s; the 1s bound below checks this.
    auto last = rx.recv_timeout(10s);
    EXPECT_TRUE(last.disconnected);
    EXPECT_LT(Clock::now() - end, 1s);
}

TEST(WorkerChannel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = worker::channel<std::string>();
    EXPECT_TRUE(tx.send("kept"));
    { auto drop = std::move(rx); }
    // Once the receiver is destroyed, `send` reports failure with false.
    EXPECT_FALSE(tx.send("lost"));
    // A default-constructed Sender belongs to no channel, so its sends fail.
    worker::Sender<std::string> empty;
    EXPECT_FALSE(empty.send("nowhere"));
}

TEST(WorkerChannel, ManyProducersOneReceiver) {
    constexpr int kProducers = 8, kEach = 5000;
    auto [tx, rx] = worker::channel<std::pair<int, int>>();
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // Each producer captures its own copy of `tx`, so the channel disconnects only after all 8
        // threads finish and `tx` itself is dropped.
        producers.emplace_back([p, s = tx] {
            for (int i = 0; i < kEach; ++i) s.send({p, i});
        });
    }
    { auto drop = std::move(tx); }
    std::vector<int> next(kProducers, 0);
    int total = 0;
    for (;;) {
        // The loop ends only on disconnect; a 5s timeout with no value counts as a failure.
        auto r = rx.recv_timeout(5s);
        if (r.disconnected) break;
        ASSERT_TRUE(r.value) << "time-out with producers still running";
        auto [p, i] = *r.value;
        // Values from one producer arrive in their send order even though producers interleave;
        // `next[p]` holds the index expected from producer p.
        EXPECT_EQ(i, next[p]++);
        ++total;
    }
    for (auto& t : producers) t.join();
    // 8 × 5000 = 40000 values, none lost or duplicated.
    EXPECT_EQ(total, kProducers * kEach);
}

TEST(WorkerChannel, AWaitingReceiverWakesOnSend) {
    auto [tx, rx] = worker::channel<int>();
    auto start = Clock::now();
    std::thread late([s = tx] {
        // The sleep lets the receiver block first; the 2s bound shows it wakes on the send rather
        // than at its 5s timeout.
        std::this_thread::sleep_for(30ms);
        s.send(7);
    });
    auto r = rx.recv_timeout(5s);
    late.join();
    ASSERT_TRUE(r.value);
    EXPECT_EQ(*r.value, 7);
    EXPECT_LT(Clock::now() - start, 2s);
}

// ---- Shared log ----

TEST(WorkerShared, PushLogKeepsTheNewest200AndWritesTheShowLog) {
    worker::Shared s;
    // Pushed before any ShowLog exists, so it reaches `s.log` but not the show log file.
    worker::push_log(s, "before the show log", false);
    {
        ShowLog log;
        for (int i = 1; i <= 200; ++i) worker::push_log(s, "line " + std::to_string(i), i == 200);
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 200u);
        EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"", "line 1"}));
        EXPECT_EQ(lines[199], (std::pair<std::string, std::string>{"ERR", "line 200"}));
    }
    // 201 pushes into a ring of 200 with the newest at the front evict the oldest one, "before the
    // show log".
    ASSERT_EQ(s.log.size(), 200u);
    EXPECT_EQ(s.log.front().text, "line 200");
    EXPECT_TRUE(s.log.front().error);
    EXPECT_EQ(s.log.back().text, "line 1");  // the line added without a show log was pushed out
    EXPECT_FALSE(s.log.back().error);
    // Each entry is stamped with the time of day as HH:MM:SS.
    EXPECT_TRUE(std::regex_match(s.log.front().time, std::regex(R"(\d\d:\d\d:\d\d)")));

    worker::Shared fresh;
    EXPECT_EQ(fresh.osc_sent, 0u);
    // A fresh Shared starts with a zero send count and every lane at its default status.
    for (const auto& lane : fresh.lanes) EXPECT_EQ(lane, worker::LaneStatus{});
}

// ---- Targets and addresses ----

TEST(WorkerTargets, ListAndAddresses) {
    std::vector<model::Target> targets = {
        target(" 10.0.0.5\t", 7000),   // blanks trimmed
        target("arena-b.local", 7001),  // a name: listed, never an address
        target("[::1]", 7002),          // brackets are not an address
        target("::1", 7003),
        target("192.168.1.9", 7004, false),  // disabled
        target("   ", 7005),                 // empty after trimming
        target("1.2.3", 7006),
        target("fe80::1", 7007, true, "named target"),
    };
    // `target_list` trims hosts and drops disabled or blank entries, but keeps host names,
    // bracketed and malformed hosts: 8 targets in, 6 out.
    auto list = worker::target_list(targets);
    std::vector<worker::HostPort> want_list = {{"10.0.0.5", 7000}, {"arena-b.local", 7001}, {"[::1]", 7002},
                                               {"::1", 7003},      {"1.2.3", 7006},        {"fe80::1", 7007}};
    EXPECT_EQ(list, want_list);
    std::vector<std::string> addrs;
    // `socket_addrs` keeps only literal IPs, so "arena-b.local", "[::1]" and "1.2.3" vanish; IPv6
    // prints in brackets before the port.
    for (const auto& a : worker::socket_addrs(list)) addrs.push_back(a.to_string());
    EXPECT_EQ(addrs, (std::vector<std::string>{"10.0.0.5:7000", "[::1]:7003", "[fe80::1]:7007"}));
}

TEST(WorkerTargets, OnlyAChangedHostOrPortRebuildsTheAddresses) {
    worker::Delivery d;
    d.set_extra({target("127.0.0.2", 9000, true, "B")});
    ASSERT_EQ(d.extra_addrs.size(), 1u);
    // The sentinel replaces `extra_addrs` so the test can tell whether `set_extra` rebuilt them.
    auto sentinel = *SockAddr::parse_ip("127.0.0.99", 1);
    d.extra_addrs = {sentinel};
    // A rename alone keeps the sentinel: `set_extra` compares only host and port.
    d.set_extra({target("127.0.0.2", 9000, true, "renamed")});
    EXPECT_EQ(d.extra_addrs, std::vector<SockAddr>{sentinel});
    d.set_extra({target("127.0.0.2", 9001, true, "renamed")});
    EXPECT_EQ(d.extra_addrs, std::vector<SockAddr>{*SockAddr::parse_ip("127.0.0.2", 9001)});
    d.extra_addrs = {sentinel};
    d.set_extra({target("127.0.0.3", 9001, true, "renamed")});
    EXPECT_EQ(d.extra_addrs, std::vector<SockAddr>{*SockAddr::parse_ip("127.0.0.3", 9001)});
}

TEST(WorkerTargets, Resolve) {
    auto v4 = worker::resolve(" 127.0.0.1 ", 7000);
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->to_string(), "127.0.0.1:7000");
    // localhost may resolve to both families; `resolve` prefers the IPv4 answer.
    auto local = worker::resolve("localhost", 7001);  // an IPv4 answer wins
    ASSERT_TRUE(local);
    EXPECT_EQ(local->to_string(), "127.0.0.1:7001");
    auto v6 = worker::resolve("::1", 7002);
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->to_string(), "[::1]:7002");
    EXPECT_EQ(v6->ip_text(), "::1");
    // Empty or all-blank hosts resolve to nothing.
    EXPECT_FALSE(worker::resolve("", 7000));
    EXPECT_FALSE(worker::resolve(" \t", 7000));
}

// ---- Delivery ----

TEST(WorkerDelivery, MainAndExtraTargetsOfBothFamiliesReceive) {
    Peer main("127.0.0.1"), extra4("127.0.0.1"), extra6("::1"), disabled("127.0.0.1");
    // A Peer whose fd is negative could not bind, so the test is skipped.
    if (extra6.fd < 0) GTEST_SKIP() << "no IPv6 loopback";
    ShowLog log;
    worker::SharedBlock shared;
    worker::Delivery d;
    d.socket = worker::Socket::open();
    ASSERT_TRUE(d.socket);
    d.main = main.addr;
    // Of the five extras, "localhost" is a name and "[::1]" is bracketed, so both are skipped, and
    // the disabled one is dropped; " ::1 " trims to ::1. extra4 and extra6 therefore each get
    // exactly one datagram.
    d.set_extra({target("127.0.0.1", extra4.addr.port), target("localhost", extra4.addr.port),
                 target("[::1]", extra6.addr.port), target(" ::1 ", extra6.addr.port),
                 target("127.0.0.1", disabled.addr.port, false)});
    std::vector<worker::Line> lines;
    d.deliver(msg("/composition/columns/3/connect"), Clock::now(), lines, shared);

    // The datagram as OSC 1.0 lays it out, written out by hand.
    std::string addr = "/composition/columns/3/connect";
    // The 30-byte address is padded with two NULs to 32, ",i" with two NULs to 4, then the
    // big-endian int32 1 follows.
    std::vector<uint8_t> want(addr.begin(), addr.end());
    want.insert(want.end(), {0, 0, ',', 'i', 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(main.recv(), want);
    EXPECT_EQ(extra4.recv(), want);
    EXPECT_EQ(extra6.recv(), want);
    EXPECT_TRUE(extra4.silent()) << "the host name target is skipped";
    EXPECT_TRUE(extra6.silent()) << "the bracketed address is skipped";
    EXPECT_TRUE(disabled.silent());
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(shared.copy().osc_sent, 1u);
    EXPECT_EQ(log.osc_lines(), std::vector<std::string>{"/composition/columns/3/connect 1"});
}

TEST(WorkerDelivery, AFailingTargetIsReportedAndTheOthersStillReceive) {
    Peer main("127.0.0.1"), after("127.0.0.1");
    ShowLog log;
    worker::SharedBlock shared;
    worker::Delivery d;
    d.socket = worker::Socket::open();
    d.main = main.addr;
    // Sending to port 0 fails with EINVAL; the failing target comes first to show that delivery
    // carries on to the next one.
    d.set_extra({target("127.0.0.1", 0), target("127.0.0.1", after.addr.port)});  // port 0 cannot be sent to
    std::vector<worker::Line> lines;
    auto t0 = Clock::now();
    d.deliver(msg("/a"), t0, lines, shared);
    EXPECT_EQ(main.recv_addr(), "/a");
    EXPECT_EQ(after.recv_addr(), "/a");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (worker::Line{"OSC 送出失敗：127.0.0.1:0: Invalid argument (os error 22)", true}));
    // A failing main target: the extras still receive, and its own error text is reported.
    d.main = *SockAddr::parse_ip("::1", 0);
    d.set_extra({target("127.0.0.1", after.addr.port)});
    d.deliver(msg("/b"), t0 + 1001ms, lines, shared);
    EXPECT_EQ(after.recv_addr(), "/b");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "OSC 送出失敗：Invalid argument (os error 22)");
    EXPECT_EQ(shared.copy().osc_sent, 0u);
    // The show log records every message even when sends fail.
    EXPECT_EQ(log.osc_lines(), (std::vector<std::string>{"/a 1", "/b 1"}));
}

TEST(WorkerDelivery, ErrorLinesAtMostOncePerSecondAcrossKinds) {
    Peer extra("127.0.0.1");
    ShowLog log;
    worker::SharedBlock shared;
    worker::Delivery d;
    d.socket = worker::Socket::open();
    d.set_extra({target("127.0.0.1", extra.addr.port)});  // no main target
    i18n::set_lang(i18n::Lang::En);
    std::vector<worker::Line> lines;
    auto t0 = Clock::now();
    // Each step gives an offset, whether the socket is present and whether a new line is expected.
    // Lines appear at 0, 1001 and 2002ms. At 1000ms, exactly one second after 0, the line is still
    // suppressed. The limit applies across the two kinds of error.
    struct Step {
        std::chrono::milliseconds at;
        bool socket;
        bool line;
    } steps[] = {
        {0ms, true, true},      {1ms, true, false},     {500ms, true, false}, {1000ms, false, false},
        {1001ms, false, true},  {1500ms, true, false},  {2002ms, true, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at.count());
        std::optional<worker::Socket> kept;
        // The socket is taken out for this step and put back after the delivery.
        if (!s.socket) kept = std::exchange(d.socket, std::nullopt);
        size_t before = lines.size();
        d.deliver(msg("/x"), t0 + s.at, lines, shared);
        EXPECT_EQ(lines.size(), before + (s.line ? 1 : 0));
        if (kept) d.socket = std::move(kept);
    }
    i18n::set_lang(i18n::Lang::ZhHant);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (worker::Line{"OSC send failed: Invalid target address", true}));
    EXPECT_EQ(lines[1], (worker::Line{"OSC send failed: UDP socket not open", true}));
    EXPECT_TRUE(extra.silent()) << "without a main target the extras get nothing";
    EXPECT_TRUE(log.osc_lines().empty());
    EXPECT_EQ(shared.copy().osc_sent, 0u);
}

TEST(WorkerDelivery, DueMessagesLeaveInSchedulingOrder) {
    Peer main("127.0.0.1");
    worker::SharedBlock shared;
    worker::Delivery d;
    d.socket = worker::Socket::open();
    d.main = main.addr;
    auto t = Clock::now();
    // The due messages are /now-1 (t), /now-2 (t−5ms) and /now-3 (t). They leave in vector order,
    // not due order, so /now-1 goes before the earlier-due /now-2.
    std::vector<worker::Pending> pending = {
        {t + 10ms, msg("/late-a")}, {t, msg("/now-1")}, {t - 5ms, msg("/now-2")}, {t + 5ms, msg("/late-b")},
        {t, msg("/now-3")},
    };
    std::vector<worker::Line> lines;
    worker::send_due(d, pending, t, lines, shared);
    for (const char* want : {"/now-1", "/now-2", "/now-3"}) EXPECT_EQ(main.recv_addr(), want);
    EXPECT_TRUE(main.silent(50ms));
    // Messages not yet due stay in their original relative order.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].msg.addr, "/late-a");
    EXPECT_EQ(pending[1].msg.addr, "/late-b");
    // At t+9ms only /late-b, due at t+5ms, is due.
    worker::send_due(d, pending, t + 9ms, lines, shared);
    EXPECT_EQ(main.recv_addr(), "/late-b");
    worker::send_due(d, pending, t + 10ms, lines, shared);
    EXPECT_EQ(main.recv_addr(), "/late-a");
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(shared.copy().osc_sent, 5u);
    EXPECT_TRUE(lines.empty());
}

TEST(WorkerDelivery, EngineSinkSchedulesFromTheCycleInstant) {
    std::vector<worker::Pending> pending;
    std::vector<std::string> logs;
    auto t = Clock::now();
    // As an `engine::Sink`, Out turns `send(msg, delay)` into a Pending due at the cycle instant t
    // plus delay in ms, appended in call order. Its log calls get the prefix.
    worker::Out lane2("LTC 2 · ", pending, logs, t);
    engine::Sink& sink = lane2;
    sink.send(msg("/later"), 30);
    sink.send(msg("/now"), 0);
    sink.send(msg("/later-too"), 30);
    sink.log("Fired");
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].due, t + 30ms);
    EXPECT_EQ(pending[1].due, t);
    EXPECT_EQ(pending[2].msg.addr, "/later-too");
    EXPECT_EQ(logs, std::vector<std::string>{"LTC 2 · Fired"});
}

TEST(WorkerDelivery, SendNowLogsOnceAndIgnoresErrors) {
    Peer a("127.0.0.1"), b("::1");
    ShowLog log;
    auto socket = worker::Socket::open();
    ASSERT_TRUE(socket);
    // The middle target fails at port 0; `send_now` ignores that, still reaches b and logs the
    // message once, not per target.
    std::vector<SockAddr> targets = {a.addr, *SockAddr::parse_ip("127.0.0.1", 0)};
    if (b.fd >= 0) targets.push_back(b.addr);
    worker::send_now(*socket, targets, osc::Msg{"/composition/layers/1/clips/2/transporttype", {osc::Arg{0}}});
    EXPECT_TRUE(a.recv());
    if (b.fd >= 0) {
        EXPECT_TRUE(b.recv());
    }
    EXPECT_EQ(log.osc_lines(), std::vector<std::string>{"/composition/layers/1/clips/2/transporttype 0"});
}

TEST(WorkerDelivery, WaitTime) {
    auto t = Clock::now();
    // With nothing pending the loop idles 10ms.
    EXPECT_EQ(worker::wait_time({}, t), Clock::duration(10ms));
    // The earliest due message sets the wait, 3ms here.
    EXPECT_EQ(worker::wait_time({{t + 50ms, msg("/a")}, {t + 3ms, msg("/b")}}, t), Clock::duration(3ms));
    // An overdue message clamps the wait to zero, never negative.
    EXPECT_EQ(worker::wait_time({{t - 1ms, msg("/a")}}, t), Clock::duration::zero());
}

// ---- The thread ----

TEST(WorkerThread, SendsEachMessageAtItsTimeAndStopDropsTheRest) {
    Peer main("127.0.0.1"), extra6("::1");
    auto shared_ptr = std::make_shared<worker::SharedBlock>();
    worker::SharedBlock& shared = *shared_ptr;
    model::Options opts;
    if (extra6.fd >= 0) opts.extraTargets = {target("::1", extra6.addr.port)};
    // `create` builds the extra addresses from `opts`; the main target is set directly.
    worker::Loop loop = worker::Loop::create(opts, shared);
    loop.out.main = main.addr;
    auto t0 = Clock::now();
    struct Sched {
        const char* addr;
        std::chrono::milliseconds at;
    } sched[] = {{"/second", 150ms}, {"/first-a", 80ms}, {"/first-b", 80ms}, {"/never", 60s}};
    for (const auto& s : sched) loop.pending.push_back({t0 + s.at, msg(s.addr)});

    auto [tx, rx] = worker::channel<Cmd>();
    std::atomic<int> repaints{0};
    worker::Repaint repaint = [&] { ++repaints; };
    // `rx` moves into the thread while `tx` stays here, so the loop runs until the Stop.
    std::thread th([&, rx = std::move(rx)]() mutable { worker::run_loop(rx, shared_ptr, loop, repaint); });

    for (const char* want : {"/first-a", "/first-b", "/second"}) {
        auto got = main.recv_addr();
        auto at = Clock::now();
        EXPECT_EQ(got, want);
        auto due = t0 + (std::string(want) == "/second" ? 150ms : 80ms);
        EXPECT_GE(at, due) << want << " arrived before its time";
        if (extra6.fd >= 0) {
            EXPECT_EQ(extra6.recv_addr(), want);
        }
    }
    // A Log command appends to the shared log and triggers a repaint.
    tx.send(Cmd::Log{"from the main thread", false});
    EXPECT_TRUE(eventually([&] { return shared.copy().log.size() == 1; }));
    EXPECT_TRUE(eventually([&] { return repaints.load() >= 1; }));

    auto stop_at = Clock::now();
    tx.send(Cmd::Stop{});
    th.join();
    // Stop wakes the loop promptly instead of after the 60s pending message.
    EXPECT_LT(Clock::now() - stop_at, 500ms);
    // /never stays pending and is never sent; only three messages count.
    EXPECT_EQ(loop.pending.size(), 1u);
    EXPECT_TRUE(main.silent());
    EXPECT_EQ(shared.copy().osc_sent, 3u);
}

// Every sender gone: what was queued still happens, then the loop ends at once, without the
// switch-back a Stop makes and without the messages still pending.
TEST(WorkerThread, EndsWhenEverySenderIsGone) {
    Peer main("127.0.0.1");
    ShowLog log;
    auto shared = std::make_shared<worker::SharedBlock>();
    // The thread owns the loop through a shared_ptr, so a detached thread cannot outlive it.
    auto loop = std::make_shared<worker::Loop>(worker::Loop::create({}, *shared));
    loop->out.main = main.addr;
    loop->free_play[0]->clips = {{1, 2, 1}};  // a clip keep-playing switched to Timeline
    loop->pending.push_back({Clock::now() + 60s, msg("/later")});
    auto [tx, rx] = worker::channel<Cmd>();
    // Queued before `tx` is dropped, and it must still be processed.
    tx.send(Cmd::Log{"queued before the end", false});
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The thread owns what it uses, so a loop that never ends can be left behind as a failure.
    std::thread th([shared, loop, ended, rx = std::move(rx)]() mutable {
        worker::run_loop(rx, shared, *loop, {});
        *ended = true;
    });
    { auto drop = std::move(tx); }
    // On timeout the thread is detached so the test fails instead of hanging in join.
    if (!eventually([&] { return ended->load(); }, 2s)) {
        th.detach();
        FAIL() << "the loop still runs with no sender left";
    }
    th.join();
    EXPECT_EQ(rig::log_texts(*shared), std::vector<std::string>{"queued before the end"});
    EXPECT_TRUE(main.silent());
    // The pending /later is neither sent nor logged.
    EXPECT_TRUE(log.osc_lines().empty());
    EXPECT_EQ(loop->free_play[0]->clips.size(), 1u) << "switched back as if stopped";
    EXPECT_EQ(loop->pending.size(), 1u);
}

TEST(WorkerHandle, CommandsReachTheWorkerAndDropJoinsPromptly) {
    Peer main("127.0.0.1");
    ShowLog log;
    std::atomic<int> repaints{0};
    // `spawn` yields a handle or an error text.
    auto spawned = worker::spawn(model::Options{}, [&] { ++repaints; });
    ASSERT_TRUE(spawned.handle) << spawned.error;
    worker::SharedPtr shared = spawned.handle->shared;
    // Linux exposes each thread's name in /proc/self/task/<tid>/comm; this waits for the worker's
    // named thread to appear.
    EXPECT_TRUE(eventually([] {
        for (auto& task : fs::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            if (comm == "quillon-worker") return true;
        }
        return false;
    }));
    // A separate Sender copy lets the test show, after the handle is gone, that the receiver no
    // longer exists.
    auto extra_sender = spawned.handle->tx;  // like an audio input's clone

    // An empty host cannot resolve, so the worker logs an error; the default options add no line,
    // leaving exactly two.
    spawned.handle->send(Cmd::SetTarget{"", 7000});
    spawned.handle->send(Cmd::SetOptions{model::Options{}});
    extra_sender.send(Cmd::Log{"hello", false});
    // The newest entry is at the front, so "hello", sent last, is `log[0]`; the file below keeps
    // push order.
    ASSERT_TRUE(eventually([&] { return shared->copy().log.size() == 2; }));
    auto s = shared->copy();
    EXPECT_EQ(s.log[1].text, "找不到位址 :7000");
    EXPECT_TRUE(s.log[1].error);
    EXPECT_EQ(s.log[0].text, "hello");
    EXPECT_GE(repaints.load(), 1);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, "ERR");
    EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"", "hello"}));

    auto stop_at = Clock::now();
    // Dropping the handle stops and joins the worker within 500ms.
    spawned.handle.reset();
    EXPECT_LT(Clock::now() - stop_at, 500ms);
    // After the join the channel has no receiver, so the clone's send fails and nothing more is
    // logged.
    EXPECT_FALSE(extra_sender.send(Cmd::Log{"after the end", false}));
    EXPECT_EQ(shared->copy().log.size(), 2u);
}
