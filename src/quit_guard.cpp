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

// A quit let through and a file dialog opening exclude each other: one decision at a time.
std::mutex g_decide_mu;
bool g_dialog = false;    // a file dialog is open, or its answer waits for a frame
bool g_quitting = false;  // a quit was let through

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
    std::lock_guard decide(g_decide_mu);
    bool locked = LOCKED.load();
    bool confirmed = QUIT_CONFIRMED.load();
    bool dirty = DIRTY.load();
    if (!g_dialog && lets_through(locked, confirmed, dirty)) {
        g_quitting = true;
        return Reply::TerminateNow;
    }
    QUIT_REQUESTED.store(true);
    if (auto w = waker()) w->request_repaint();
    return Reply::TerminateCancel;
}

bool dialog_opening() {
    std::lock_guard decide(g_decide_mu);
    if (g_quitting) return false;
    g_dialog = true;
    return true;
}

void dialog_settled() {
    std::lock_guard decide(g_decide_mu);
    g_dialog = false;
}

void request_quit(platform::Waker& w) {
    if (should_terminate() == Reply::TerminateNow) w.request_exit();
}

void reset_for_tests() {
    {
        std::lock_guard decide(g_decide_mu);
        g_dialog = g_quitting = false;
    }
    std::lock_guard lock(g_mu);
    g_waker.reset();
    DIRTY = LOCKED = QUIT_CONFIRMED = QUIT_REQUESTED = false;
}

}  // namespace quit_guard
