/*
 * Keeps the earliest requested repaint as one atomic count of nanoseconds, with INT64_MAX meaning
 * none. Requests can only lower it, and each one that does wakes the loop. take_due puts it back
 * to none. Posting happens under a mutex, so shut_down cannot return while a post is running.
 */
#include "platform/waker.h"

#include <algorithm>

namespace platform {

namespace {

int64_t to_ns(Waker::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

void Waker::attach(std::function<void()> post) {
    std::lock_guard lock(post_mu_);
    if (down_) return;
    post_ = std::move(post);
}

void Waker::shut_down() {
    std::lock_guard lock(post_mu_);
    down_ = true;
    post_ = nullptr;
}

void Waker::request_repaint_after(Clock::duration delay) {
    auto now = Clock::now();
    // Saturate instead of overflowing the clock.
    auto room = Clock::time_point::max() - now;
    // Negative delays become zero. A delay too large for the clock gives time_point::max instead
    // of wrapping.
    request_repaint_at(delay >= room ? Clock::time_point::max() : now + std::max(delay, Clock::duration::zero()));
}

void Waker::request_repaint_at(Clock::time_point when) {
    // The value is capped one below NONE, so even a request at time_point::max still counts as
    // pending.
    int64_t want = std::min(to_ns(when), NONE - 1);
    int64_t cur = deadline_ns_.load();
    // Only an earlier deadline replaces the current one and posts. An equal or later request is
    // already covered. A failed exchange reloads cur and checks again.
    while (want < cur) {
        if (deadline_ns_.compare_exchange_weak(cur, want)) {
            post();
            return;
        }
    }
}

std::optional<Waker::Clock::time_point> Waker::deadline() const {
    int64_t d = deadline_ns_.load();
    if (d == NONE) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(d)));
}

bool Waker::take_due(Clock::time_point now) {
    int64_t n = to_ns(now);
    int64_t cur = deadline_ns_.load();
    // The deadline is cleared only if it is due by `now`. A concurrent lower request makes the
    // exchange fail, and that value is checked instead.
    while (cur != NONE && cur <= n) {
        if (deadline_ns_.compare_exchange_weak(cur, NONE)) return true;
    }
    return false;
}

void Waker::request_exit() {
    exit_.store(true);
    post();
}

void Waker::post() {
    std::lock_guard lock(post_mu_);
    if (!down_ && post_) post_();
}

}  // namespace platform
