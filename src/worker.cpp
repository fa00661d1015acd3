/*
 * Runs a background worker thread and keeps its log. spawn creates a command channel and a shared
 * block, then starts a named thread that runs the worker loop. Handle owns the sender, the shared
 * block and the thread. stop sends Stop and joins the thread, and move assignment stops the
 * current worker first.
 */
#include "worker.h"

#include "fsutil.h"
#include "i18n.h"
#include "logfile.h"
#include "thread.h"

#include <ctime>
#include <system_error>

namespace worker {

namespace {

std::string wall_clock_hms() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

}  // namespace

// Lines are kept newest first, and the list is cut back to LOG_LINES_MAX after each push, which
// drops the oldest line.
void push_log(Shared& shared, std::string text, bool error) {
    logfile::write(error ? "ERR" : "", text);
    shared.log.push_front(LogLine{wall_clock_hms(), std::move(text), error});
    if (shared.log.size() > LOG_LINES_MAX) shared.log.resize(LOG_LINES_MAX);
}

void thread_main(Receiver<Cmd> rx, SharedPtr shared, model::Options opts, Repaint repaint) {
    thread::set_name("quillon-worker");
    run(std::move(rx), std::move(shared), std::move(opts), std::move(repaint));
}

// The current thread is stopped and joined before the other handle's is taken over, so no worker
// is left running unjoined.
Handle& Handle::operator=(Handle&& o) noexcept {
    if (this != &o) {
        stop();
        tx = std::move(o.tx);
        shared = std::move(o.shared);
        thread = std::move(o.thread);
    }
    return *this;
}

// A handle without a running thread is left alone; otherwise the call blocks until the worker has
// ended.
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
        // The handle is filled only once the thread exists; when creation throws, out carries the
        // error text and no handle.
        std::thread t(thread_main, std::move(rx), shared, std::move(opts), std::move(repaint));
        out.handle.emplace();
        out.handle->tx = std::move(tx);
        out.handle->shared = std::move(shared);
        out.handle->thread = std::move(t);
    } catch (const std::system_error& e) {
        out.error = std::string(i18n::pick("無法建立背景執行緒", "Cannot create worker thread")) + ": " +
                    fsutil::os_error_text(e.code().value());
    }
    return out;
}

}  // namespace worker
