#include "worker.h"

#include "i18n.h"
#include "logfile.h"

#include <pthread.h>

#include <ctime>
#include <system_error>

namespace worker {

namespace {

constexpr auto MAX_WAIT = std::chrono::milliseconds(10);

std::string wall_clock_hms() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// The lines one cycle produced, and whether the window should repaint anyway.
struct Cycle {
    std::vector<std::string> engine_lines;
    std::vector<Line> worker_lines;
    bool repaint = false;
};

// Carries out one command; false when the loop is to end.
bool handle(Loop& loop, Cmd&& cmd, Cycle& cycle) {
    return std::visit(
        [&](auto&& c) -> bool {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Cmd::Stop>) {
                return false;
            } else if constexpr (std::is_same_v<C, Cmd::SetOptions>) {
                loop.out.set_extra(c.opts.extraTargets);
                loop.opts = std::move(c.opts);
            } else if constexpr (std::is_same_v<C, Cmd::SetTarget>) {
                loop.out.main = resolve(c.host, c.port);
                if (!loop.out.main)
                    cycle.worker_lines.push_back({i18n::msg_address_not_found(c.host, c.port), true});
            } else if constexpr (std::is_same_v<C, Cmd::Log>) {
                cycle.worker_lines.push_back({std::move(c.text), c.error});
            }
            // Frames, cue lists, firing, listening, rates and deck names belong to the cue engines.
            return true;
        },
        std::move(cmd.v));
}

void hand_off(SharedBlock& shared, Cycle& cycle, const Repaint& repaint) {
    if (cycle.engine_lines.empty() && cycle.worker_lines.empty()) {
        if (cycle.repaint && repaint) repaint();
        return;
    }
    {
        std::lock_guard lock(shared.mu);
        for (auto& l : cycle.engine_lines) push_log(shared.data, std::move(l), false);
        for (auto& l : cycle.worker_lines) push_log(shared.data, std::move(l.text), l.error);
    }
    if (repaint) repaint();
}

}  // namespace

void push_log(Shared& shared, std::string text, bool error) {
    logfile::write(error ? "ERR" : "", text);
    shared.log.push_front(LogLine{wall_clock_hms(), std::move(text), error});
    if (shared.log.size() > LOG_LINES_MAX) shared.log.resize(LOG_LINES_MAX);
}

Loop Loop::create(model::Options opts, SharedBlock& shared) {
    Loop loop;
    loop.out.socket = Socket::open();
    if (!loop.out.socket) {
        std::lock_guard lock(shared.mu);
        push_log(shared.data,
                 i18n::pick("無法開啟 UDP socket，OSC 送不出去", "Cannot open UDP socket; OSC cannot be sent"), true);
    }
    loop.out.set_extra(opts.extraTargets);
    loop.out.main = resolve("127.0.0.1", 7000);
    loop.opts = std::move(opts);
    loop.start = Clock::now();
    return loop;
}

Clock::duration wait_time(const std::vector<Pending>& pending, Clock::time_point now) {
    Clock::duration wait = MAX_WAIT;
    for (const auto& p : pending) {
        Clock::duration left = p.due <= now ? Clock::duration::zero() : p.due - now;
        wait = std::min(wait, left);
    }
    return wait;
}

void run_loop(Receiver<Cmd>& rx, SharedBlock& shared, Loop& loop, const Repaint& repaint) {
    for (;;) {
        Received<Cmd> got = rx.recv_timeout(wait_time(loop.pending, Clock::now()));
        if (got.disconnected) return;
        Cycle cycle;
        if (got.value && !handle(loop, std::move(*got.value), cycle)) return;  // Stop drops the rest
        send_due(loop.out, loop.pending, Clock::now(), cycle.worker_lines, shared);
        hand_off(shared, cycle, repaint);
    }
}

void run(Receiver<Cmd> rx, SharedPtr shared, model::Options opts, Repaint repaint) {
    Loop loop = Loop::create(std::move(opts), *shared);
    run_loop(rx, *shared, loop, repaint);
}

void thread_main(Receiver<Cmd> rx, SharedPtr shared, model::Options opts, Repaint repaint) {
    pthread_setname_np(pthread_self(), "quillon-worker");
    run(std::move(rx), std::move(shared), std::move(opts), std::move(repaint));
}

Handle& Handle::operator=(Handle&& o) noexcept {
    if (this != &o) {
        stop();
        tx = std::move(o.tx);
        shared = std::move(o.shared);
        thread = std::move(o.thread);
    }
    return *this;
}

void Handle::stop() {
    if (!thread.joinable()) return;
    tx.send(Cmd::Stop{});
    thread.join();
}

Spawned spawn(model::Options opts, Repaint repaint) {
    Spawned out;
    auto [tx, rx] = channel<Cmd>();
    auto shared = std::make_shared<SharedBlock>();
    try {
        std::thread t(thread_main, std::move(rx), shared, std::move(opts), std::move(repaint));
        out.handle.emplace();
        out.handle->tx = std::move(tx);
        out.handle->shared = std::move(shared);
        out.handle->thread = std::move(t);
    } catch (const std::system_error& e) {
        out.error = std::string(i18n::pick("無法建立背景執行緒", "Cannot create worker thread")) + ": " +
                    logfile::os_error_text(e.code().value());
    }
    return out;
}

}  // namespace worker
