#include "quit_guard.h"

#include <mutex>

namespace quit_guard {

std::atomic<bool> DIRTY{false};
std::atomic<bool> LOCKED{false};
std::atomic<bool> QUIT_CONFIRMED{false};
std::atomic<bool> QUIT_REQUESTED{false};

namespace {

std::mutex g_mu;
std::shared_ptr<platform::Waker> g_waker;

std::shared_ptr<platform::Waker> waker() {
    std::lock_guard lock(g_mu);
    return g_waker;
}

}  // namespace

bool lets_through(bool locked, bool confirmed, bool dirty) { return !locked && (confirmed || !dirty); }

void install(std::shared_ptr<platform::Waker> w) {
    std::lock_guard lock(g_mu);
    if (!g_waker) g_waker = std::move(w);
}

Reply should_terminate() {
    bool locked = LOCKED.load();
    bool confirmed = QUIT_CONFIRMED.load();
    bool dirty = DIRTY.load();
    if (lets_through(locked, confirmed, dirty)) return Reply::TerminateNow;
    QUIT_REQUESTED.store(true);
    if (auto w = waker()) w->request_repaint();
    return Reply::TerminateCancel;
}

void reset_for_tests() {
    std::lock_guard lock(g_mu);
    g_waker.reset();
    DIRTY = LOCKED = QUIT_CONFIRMED = QUIT_REQUESTED = false;
}

}  // namespace quit_guard
