// The updater's handle and its check thread: at most one check at a time, none once an update waits
// to be installed.
#include <system_error>
#include <thread>

#include "updater.h"

namespace updater {

Updater::Updater() : Updater(manifest_address(), Config{}) {}

Updater::Updater(std::string address, Config config)
    : address_(std::move(address)),
      config_(std::move(config)),
      state_(std::make_shared<Locked<State>>()),
      manifest_(std::make_shared<ManifestSlot>()),
      busy_(std::make_shared<std::atomic<bool>>(false)) {}

bool Updater::start_check(std::function<void()> repaint) {
    // The state as read here; the test seam pauses right after the read, wherever it stands.
    auto read_state = [this] {
        State s = state_->get();
        if (after_state_read) after_state_read();
        return s;
    };
    // The flag first: once it is won no check runs, and the state read next is the last check's
    // outcome (a check thread stores it before it lets go of the flag).
    if (busy_->exchange(true)) return false;
    const bool ready = std::holds_alternative<Ready>(read_state());
    // A downloaded update waits to be installed: it stays on offer until it is installed, its
    // installation fails or the program quits.
    if (ready) {
        busy_->store(false);
        return false;
    }
    state_->set(Checking{});
    repaint();

    // The thread keeps its own handles on everything it touches; nobody waits for it.
    auto job = [address = address_, config = config_, state = state_, manifest = manifest_, busy = busy_,
                repaint] {
        auto outcome = run(
            address, *manifest, [&](State s) { state->set(std::move(s)); }, repaint, config);
        state->set(outcome ? std::move(*outcome) : State{Failed{outcome.error()}});
        // Cleared after the outcome is in place: a check started from here on sees it.
        busy->store(false);
        repaint();
    };
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error& e) {
        state_->set(Failed{e.what()});
        busy_->store(false);
        repaint();
        return false;
    }
    return true;
}

}  // namespace updater
