#pragma once
// Repaint and exit requests from any thread to the GUI loop. The loop owns one Waker; threads
// hold it through a shared pointer and never touch the window themselves.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

class Waker {
public:
    using Clock = std::chrono::steady_clock;

    Waker() = default;
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Sets the function that wakes the loop (glfwPostEmptyEvent). Requests made before, or after
    // `shut_down`, only keep their deadline.
    void attach(std::function<void()> post);
    // After this returns no thread posts again; call it before the window system is torn down.
    void shut_down();

    // A frame as soon as possible.
    void request_repaint() { request_repaint_at(Clock::now()); }
    // A frame no later than `delay` from now.
    void request_repaint_after(Clock::duration delay);
    void request_repaint_at(Clock::time_point when);

    // The earliest requested frame, none when nothing waits.
    std::optional<Clock::time_point> deadline() const;
    // True, and the request cleared, when the earliest requested frame is due at `now`.
    bool take_due(Clock::time_point now);

    // Leave the loop (an accepted system quit request); the application record is dropped as on a close.
    void request_exit();
    bool exit_requested() const { return exit_.load(); }

private:
    static constexpr int64_t NONE = INT64_MAX;
    void post();

    std::atomic<int64_t> deadline_ns_{NONE};  // since the clock's epoch
    std::atomic<bool> exit_{false};
    std::mutex post_mu_;  // held while posting, so shut_down waits for a post in flight
    std::function<void()> post_;
    bool down_ = false;
};

}  // namespace platform
