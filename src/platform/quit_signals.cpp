/*
 * Runs a thread that waits for SIGTERM, SIGINT and SIGHUP and passes each one to a callback. The
 * destructor stops and joins that thread.
 */
#include "platform/quit_signals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

namespace platform {

namespace {

sigset_t quit_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void block_quit_signals() {
    sigset_t set = quit_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitSignals::QuitSignals(std::function<void(int)> on_quit)
    : thread_([on_quit = std::move(on_quit)](thread::StopToken stop) {
          sigset_t set = quit_set();
          // The thread blocks the set itself as well, since sigtimedwait only takes signals that
          // are blocked.
          pthread_sigmask(SIG_BLOCK, &set, nullptr);
          // A short wait, so a drop is noticed without a signal of our own.
          const timespec wait{0, 100'000'000};
          while (!stop.stop_requested()) {
              // This returns -1 on a timeout or an interruption, so only a real signal reaches
              // on_quit, and the stop token is checked about every 100 ms.
              int sig = sigtimedwait(&set, nullptr, &wait);
              if (sig > 0) on_quit(sig);
          }
      }) {}

QuitSignals::~QuitSignals() {
    thread_.request_stop();
    thread_.join();
}

}  // namespace platform
