#pragma once
// The system's quit request on Linux: SIGTERM, SIGINT and SIGHUP, taken by a thread of their own
// (a signal handler may not touch the GUI). The process blocks them before it starts any thread,
// so no other thread receives them.
#include <functional>

#include "thread.h"

namespace platform {

// Blocks the quit signals in the calling thread; threads started afterwards inherit the mask.
// Call it first thing in main.
void block_quit_signals();

// Takes the quit signals (blocked with `block_quit_signals`) one by one and hands each to `on_quit`
// on its own thread, until dropped.
class QuitSignals {
public:
    explicit QuitSignals(std::function<void(int signal)> on_quit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    thread::StopThread thread_;
};

}  // namespace platform
