#pragma once
// A thread with a stop flag that stops and joins when dropped, like std::jthread (which libc++
// lacks). A body that takes a `thread::StopToken` first polls it to know when to finish.
#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace thread {

// Names the calling thread for debuggers and system monitors; Linux shows at most 15 bytes.
inline void set_name(const char* name) {
#ifdef __APPLE__
    pthread_setname_np(name);
#else
    pthread_setname_np(pthread_self(), name);
#endif
}

// The stop flag as the thread's body sees it.
class StopToken {
public:
    StopToken() = default;
    bool stop_requested() const noexcept { return flag_ && flag_->load(std::memory_order_acquire); }

private:
    friend class StopThread;
    explicit StopToken(std::shared_ptr<const std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<const std::atomic<bool>> flag_;
};

class StopThread {
public:
    StopThread() noexcept = default;

    // Runs `f(token, args...)` when `f` takes a StopToken first, else `f(args...)`. Throws
    // std::system_error when no thread can be made, as std::thread does.
    template <class F, class... Args>
        requires(!std::is_same_v<std::remove_cvref_t<F>, StopThread>)
    explicit StopThread(F&& f, Args&&... args) : flag_(std::make_shared<std::atomic<bool>>(false)) {
        if constexpr (std::is_invocable_v<std::decay_t<F>, StopToken, std::decay_t<Args>...>)
            thread_ = std::thread(std::forward<F>(f), StopToken(flag_), std::forward<Args>(args)...);
        else
            thread_ = std::thread(std::forward<F>(f), std::forward<Args>(args)...);
    }

    StopThread(StopThread&&) noexcept = default;
    // Stops and joins the thread held before taking over the other one.
    StopThread& operator=(StopThread&& o) noexcept {
        if (this != &o) {
            stop_and_join();
            thread_ = std::move(o.thread_);
            flag_ = std::move(o.flag_);
        }
        return *this;
    }
    StopThread(const StopThread&) = delete;
    StopThread& operator=(const StopThread&) = delete;
    ~StopThread() { stop_and_join(); }

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    // Sets the stop flag; the body finishes at its own pace.
    void request_stop() noexcept {
        if (flag_) flag_->store(true, std::memory_order_release);
    }
    StopToken get_stop_token() const { return StopToken(flag_); }

private:
    void stop_and_join() noexcept {
        if (!thread_.joinable()) return;
        request_stop();
        thread_.join();
    }

    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace thread
