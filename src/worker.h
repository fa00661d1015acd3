#pragma once
// The worker thread's shell: its command channel, the status it shares with the window,
// and the delivery of due OSC messages to the Arena machines over UDP.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "arena.h"
#include "arena_web.h"
#include "engine.h"
#include "model.h"
#include "osc.h"
#include "tc.h"

namespace worker {

// ---- Unbounded multi-producer channel ----

namespace detail {
template <class T>
struct ChanState {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver = true;
};
}  // namespace detail

template <class T>
class Receiver;

// One sending end; copies are further senders. Never blocks.
template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& o) : st_(o.st_) { add(); }
    Sender(Sender&& o) noexcept : st_(std::move(o.st_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(st_, o.st_);
        return *this;
    }
    ~Sender() { release(); }

    // False, and the value dropped, when the receiving end is gone.
    bool send(T value) const {
        if (!st_) return false;
        {
            std::lock_guard lock(st_->mu);
            if (!st_->receiver) return false;
            st_->queue.push_back(std::move(value));
        }
        st_->cv.notify_one();
        return true;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Sender(std::shared_ptr<detail::ChanState<T>> st) : st_(std::move(st)) { add(); }
    void add() {
        if (!st_) return;
        std::lock_guard lock(st_->mu);
        ++st_->senders;
    }
    void release() {
        if (!st_) return;
        bool last;
        {
            std::lock_guard lock(st_->mu);
            last = --st_->senders == 0;
        }
        if (last) st_->cv.notify_all();
        st_.reset();
    }

    std::shared_ptr<detail::ChanState<T>> st_;
};

// A value, or none: on time-out, or with `disconnected` when the queue is empty and every sender is gone.
template <class T>
struct Received {
    std::optional<T> value;
    bool disconnected = false;
};

// The one receiving end. Dropping it makes every later send fail.
template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        st_ = std::move(o.st_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    Received<T> recv_timeout(std::chrono::nanoseconds timeout) {
        if (!st_) return {std::nullopt, true};
        // Capped so the deadline never overflows the clock.
        timeout = std::min(timeout, std::chrono::nanoseconds(std::chrono::hours(24 * 365)));
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(st_->mu);
        st_->cv.wait_until(lock, deadline, [&] { return !st_->queue.empty() || st_->senders == 0; });
        return take(lock);
    }
    Received<T> try_recv() {
        if (!st_) return {std::nullopt, true};
        std::unique_lock lock(st_->mu);
        return take(lock);
    }
    Received<T> recv() { return recv_timeout(std::chrono::hours(24 * 365)); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Receiver(std::shared_ptr<detail::ChanState<T>> st) : st_(std::move(st)) {}

    Received<T> take(std::unique_lock<std::mutex>&) {
        Received<T> r;
        if (!st_->queue.empty()) {
            r.value.emplace(std::move(st_->queue.front()));
            st_->queue.pop_front();
        } else {
            r.disconnected = st_->senders == 0;
        }
        return r;
    }
    void close() {
        if (!st_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(st_->mu);
            st_->receiver = false;
            dropped.swap(st_->queue);
        }
        st_.reset();
    }

    std::shared_ptr<detail::ChanState<T>> st_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto st = std::make_shared<detail::ChanState<T>>();
    return {Sender<T>(st), Receiver<T>(st)};
}

// ---- Commands ----

// One command to the worker thread.
struct Cmd {
    struct Frame {
        uint32_t lane = 0;  // 0 = LTC 1, 1 = LTC 2
        tc::Tc tc;
        bool drop_frame = false;
    };
    struct SetCues {
        std::vector<model::Cue> cues;
    };
    struct SetOptions {
        model::Options opts;
    };
    struct SetTarget {
        std::string host;
        uint16_t port = 0;
    };
    struct Fire {
        model::Cue cue;
    };
    struct SetListening {
        bool on = false;
    };
    struct SetFps {
        std::optional<uint32_t> fps;  // 24, 25 or 30; none detects
    };
    struct SetDecks {
        arena::DeckNameMap decks;
    };
    struct Log {
        std::string text;
        bool error = false;
    };
    struct Stop {};

    using Variant =
        std::variant<Frame, SetCues, SetOptions, SetTarget, Fire, SetListening, SetFps, SetDecks, Log, Stop>;
    Variant v;

    template <class C>
        requires std::is_constructible_v<Variant, C&&>
    Cmd(C&& c) : v(std::forward<C>(c)) {}
};

// ---- Shared status ----

enum class LtcState : uint8_t { Off, Waiting, Live, Lost };

// The receiving state of one LTC input.
struct LaneStatus {
    std::optional<tc::Tc> tc;  // last handled frame, moved one frame forward
    bool drop_frame = false;
    std::optional<uint32_t> fps;           // configured rate, else detected
    std::optional<uint32_t> detected_fps;  // 24, 25 or 30
    LtcState state = LtcState::Off;

    friend bool operator==(const LaneStatus&, const LaneStatus&) = default;
};

// One line of the window's log.
struct LogLine {
    std::string time;  // local "%H:%M:%S"
    std::string text;
    bool error = false;

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

inline constexpr size_t LOG_LINES_MAX = 200;

struct Shared {
    std::vector<std::string> playing;  // cue ids, LTC 1's then LTC 2's
    std::deque<LogLine> log;           // newest first, at most LOG_LINES_MAX
    std::array<LaneStatus, 2> lanes;
    uint64_t osc_sent = 0;  // due messages delivered to every target without an error
};

// `Shared` behind its one mutex, held by the handle, the worker and the free-play threads.
// Lock order: a free-play record, then this, then the show log.
struct SharedBlock {
    mutable std::mutex mu;
    Shared data;

    Shared copy() const {
        std::lock_guard lock(mu);
        return data;
    }
};
using SharedPtr = std::shared_ptr<SharedBlock>;

// Writes the line to the show log ("ERR" or no tag) and puts it at the front of the window's log.
// The caller holds the block's lock.
void push_log(Shared& shared, std::string text, bool error);

// ---- Addresses and the UDP socket ----

// An IPv4 or IPv6 socket address as a plain value.
struct SockAddr {
    bool v6 = false;
    std::array<uint8_t, 16> ip{};  // the first 4 bytes for IPv4
    uint16_t port = 0;
    uint32_t scope = 0;  // IPv6 scope id

    // A numeric address as a whole (dotted IPv4, or IPv6 text without brackets); no lookup.
    static std::optional<SockAddr> parse_ip(std::string_view host, uint16_t port);
    // "1.2.3.4" or "::1".
    std::string ip_text() const;
    // "1.2.3.4:7000" or "[::1]:7000".
    std::string to_string() const;

    friend bool operator==(const SockAddr&, const SockAddr&) = default;
};

// A UDP socket on any local address and a port the system chooses. IPv6 with IPv4 mapped,
// so one socket reaches both families; IPv4 only where the system has no IPv6.
class Socket {
public:
    static std::optional<Socket> open();

    Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), v6_(o.v6_) {}
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    // None, or the system's error text.
    std::optional<std::string> send_to(std::span<const uint8_t> packet, const SockAddr& to) const;
    uint16_t local_port() const;
    bool dual_stack() const { return v6_; }

private:
    Socket(int fd, bool v6) : fd_(fd), v6_(v6) {}
    int fd_ = -1;
    bool v6_ = false;
};

using HostPort = std::pair<std::string, uint16_t>;

// (trimmed host, port) of each enabled target with a non-empty host, in order.
std::vector<HostPort> target_list(const std::vector<model::Target>& targets);
// The pairs whose host is a numeric IPv4 or IPv6 address; names are skipped without a lookup.
std::vector<SockAddr> socket_addrs(const std::vector<HostPort>& list);
// The system's name resolution of the trimmed host: its first IPv4 address, else its first address.
// Blocks while the lookup runs.
std::optional<SockAddr> resolve(std::string_view host, uint16_t port);
// Writes the message's "OSC" show-log line, then sends it to each target; errors are ignored.
void send_now(const Socket& socket, std::span<const SockAddr> targets, const osc::Msg& msg);

// ---- Delivery of due messages ----

using Clock = std::chrono::steady_clock;

// A message the engines scheduled, due at an instant of the worker's clock.
struct Pending {
    Clock::time_point due;
    osc::Msg msg;
};

// A line of the worker's own, handed to the shared log at the end of its cycle.
struct Line {
    std::string text;
    bool error = false;

    friend bool operator==(const Line&, const Line&) = default;
};

// The cue engines' sink for one lane and one cycle: lines get the lane prefix, messages are due
// their delay after the cycle's instant.
struct Out : engine::Sink {
    std::string_view prefix;  // "" for LTC 1, "LTC 2 · " for LTC 2
    std::vector<Pending>& sends;
    std::vector<std::string>& logs;
    Clock::time_point now;

    Out(std::string_view prefix, std::vector<Pending>& sends, std::vector<std::string>& logs,
        Clock::time_point now)
        : prefix(prefix), sends(sends), logs(logs), now(now) {}
    void log(std::string text) override { logs.push_back(std::string(prefix) + text); }
    void send(osc::Msg msg, uint32_t delay_ms) override {
        sends.push_back({now + std::chrono::milliseconds(delay_ms), std::move(msg)});
    }
};

// The worker's way out to Arena: the socket, the targets and the rate limit of its error lines.
struct Delivery {
    std::optional<Socket> socket;
    std::optional<SockAddr> main;
    std::vector<HostPort> extra_list;
    std::vector<SockAddr> extra_addrs;
    std::optional<Clock::time_point> last_error;

    // New extra targets; the addresses are rebuilt only when the (host, port) list changed.
    void set_extra(const std::vector<model::Target>& targets);
    // The main target (when there is one), then the extra addresses.
    std::vector<SockAddr> all_targets() const;
    // One due message. Counts it in `osc_sent` when every target took it; a failure adds at most
    // one error line per second to `lines`.
    void deliver(const osc::Msg& msg, Clock::time_point now, std::vector<Line>& lines, SharedBlock& shared);
};

// Delivers, in scheduling order, every pending message due at `now`; later ones stay in place.
void send_due(Delivery& out, std::vector<Pending>& pending, Clock::time_point now, std::vector<Line>& lines,
              SharedBlock& shared);

// ---- Free play ----

// One lane's keep-playing record: the clips its episode switched to Timeline. `done` is set by the
// switch-back; a free-play thread that comes later then does nothing. Lock order: this first.
struct FreePlay {
    std::mutex mu;
    std::vector<arena::PlayingClip> clips;  // in the order switched
    bool done = false;
};
using FreePlayPtr = std::shared_ptr<FreePlay>;
using FreePlays = std::array<FreePlayPtr, 2>;

// "/composition/layers/{layer}/clips/{clip}/transporttype" with one Int: 0 Timeline, 2 SMPTE 1,
// 3 SMPTE 2.
osc::Msg transport_msg(const arena::PlayingClip& clip, int32_t type);
// The type that returns a clip to its SMPTE input.
int32_t smpte_type(uint8_t input);

// The free-play threads still running, shared with them: the worker's end waits for them, since
// the show log and the shared status they write to may go soon after it.
class FreePlayRuns {
public:
    void begin();
    void end();
    // True once none is running; false when `limit` passed first.
    bool wait_idle(Clock::duration limit);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    size_t running_ = 0;
};
using FreePlayRunsPtr = std::shared_ptr<FreePlayRuns>;

// What a free-play thread is started with.
struct FreePlayJob {
    std::string host;  // the main target's address, or "127.0.0.1"
    uint16_t rest_port = 8080;
    std::vector<SockAddr> targets;  // all targets
    FreePlayPtr record;
    SharedPtr shared;
    size_t lane = 0;    // 0 = LTC 1, 1 = LTC 2
    uint8_t input = 1;  // the lane's SMPTE input
    arena::Limits limits;
    FreePlayRunsPtr runs;  // counts the thread while it runs; may be empty
};

// The body of a "free-play" thread: reads Arena's playing SMPTE clips and switches this lane's
// to Timeline, unless the episode has already ended.
void free_play(const FreePlayJob& job);
// Starts `free_play` on a detached thread named "free-play", counted in `job.runs` until it has
// let go of everything the job held; false when it could not be made.
bool spawn_free_play(FreePlayJob job);
// Ends both lanes' episodes: sends each recorded clip back to SMPTE (nothing without a socket).
// The number of clips the records held.
size_t restore_free_play(const FreePlays& records, const Socket* socket, std::span<const SockAddr> targets);
// Ends a lane's episode when its timecode returns: the switch-back goes out with the lane's due
// sends, and a line when clips were recorded.
void end_free_play(FreePlay& record, engine::Sink& out);

// ---- The thread ----

// Asks the window to repaint; callable from any thread. May be empty.
using Repaint = std::function<void()>;

// LTC 2's options: LTC 1's without loss and return actions, which run on LTC 1's engine only.
model::Options lane2_opts(const model::Options& opts);
// (the cues of LTC 2, all others), each in the given order.
std::pair<std::vector<model::Cue>, std::vector<model::Cue>> split_lanes(const std::vector<model::Cue>& cues);

// What the worker remembers of one LTC input's frames.
struct LaneTrack {
    std::optional<Clock::time_point> last_frame;  // cycle instant of the last handled frame
    std::optional<tc::Tc> last_received;          // rate detection
    std::optional<uint32_t> detected;             // 24, 25 or 30
    std::optional<tc::Tc> previous;               // jump check
    std::optional<std::pair<uint32_t, uint32_t>> reported;  // (configured, detected) last reported
};

// The worker thread's own state.
struct Loop {
    Delivery out;
    std::vector<Pending> pending;
    std::array<engine::Engine, 2> engines{engine::Engine(model::Options{}), engine::Engine(model::Options{})};
    FreePlays free_play{std::make_shared<FreePlay>(), std::make_shared<FreePlay>()};
    std::array<LaneTrack, 2> lanes;
    bool listening = false;
    std::optional<uint32_t> fps;  // configured rate; none detects
    // The latest due time (ms since `start`) of a column or clip connect either engine scheduled:
    // no deck select of either lane goes out before it.
    std::optional<uint64_t> connect_due_ms;
    Clock::time_point start;
    arena::Limits web_limits;  // of the free-play threads' reads
    FreePlayRunsPtr free_runs = std::make_shared<FreePlayRuns>();

    // Opens the socket (its failure goes to the shared log at once), builds the targets and engines.
    static Loop create(model::Options opts, SharedBlock& shared);
};

// How long one cycle waits for a command: 10 ms, less when a message falls due sooner.
Clock::duration wait_time(const std::vector<Pending>& pending, Clock::time_point now);

// One cycle after the wait, at instant `now`: fade resets, the command, the loss check, the due
// sends and the hand-off of lines. False when a `Stop` ended the loop.
bool cycle(Loop& loop, std::optional<Cmd> cmd, Clock::time_point now, const SharedPtr& shared,
           const Repaint& repaint);

// The thread's body: returns after `Stop`, or when every sender is gone.
void run(Receiver<Cmd> rx, SharedPtr shared, model::Options opts, Repaint repaint);
// The entry of the thread "quillon-worker": names the thread, then `run`.
void thread_main(Receiver<Cmd> rx, SharedPtr shared, model::Options opts, Repaint repaint);
// The same on a state made beforehand. Before returning it waits for the free-play threads still
// running, at most as long as one read of Arena may take.
void run_loop(Receiver<Cmd>& rx, const SharedPtr& shared, Loop& loop, const Repaint& repaint);

// The main thread's handle on the worker. Dropping it stops the worker and waits for it.
class Handle {
public:
    Sender<Cmd> tx;
    SharedPtr shared;
    std::thread thread;

    Handle() = default;
    Handle(Handle&&) noexcept = default;
    Handle& operator=(Handle&& o) noexcept;
    ~Handle() { stop(); }

    // Dropped silently when the worker has ended.
    void send(Cmd cmd) const { tx.send(std::move(cmd)); }
    // `Stop`, then join. Idempotent.
    void stop();
};

// The running worker, or the error text when its thread could not be made.
struct Spawned {
    std::optional<Handle> handle;
    std::string error;
};

// Starts the thread "quillon-worker".
Spawned spawn(model::Options opts, Repaint repaint);

}  // namespace worker
