/*
 * Tests for thread::StopThread: leaving its scope asks the body to stop and joins it, move
 * assignment stops and joins the thread it held before, a body without a token still runs, and a
 * default one holds no thread. The body `spin` counts rounds until its token asks it to stop, then
 * sets the done flag the tests check.
 */
#include "thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// Spins until stopped, counting its rounds.
void spin(thread::StopToken stop, std::atomic<int>* rounds, std::atomic<bool>* done) {
    while (!stop.stop_requested()) {
        rounds->fetch_add(1);
        std::this_thread::sleep_for(1ms);
    }
    done->store(true);
}

TEST(StopThread, DroppingStopsAndJoins) {
    std::atomic<int> rounds{0};
    std::atomic<bool> done{false};
    {
        // spin takes the token first, so StopThread supplies it ahead of the two pointers given
        // here.
        thread::StopThread t(spin, &rounds, &done);
        while (rounds.load() < 3) std::this_thread::sleep_for(1ms);
    }
    // done is set only after spin's loop ends, so true here shows that the scope's end both asked
    // the thread to stop and waited for it.
    EXPECT_TRUE(done.load());
}

TEST(StopThread, MoveAssignmentStopsTheThreadHeldBefore) {
    std::atomic<int> r1{0}, r2{0};
    std::atomic<bool> d1{false}, d2{false};
    thread::StopThread t(spin, &r1, &d1);
    thread::StopThread other(spin, &r2, &d2);
    // Assigning over t must stop and join its first thread, since d1 is checked at once with no
    // wait.
    t = std::move(other);
    EXPECT_TRUE(d1.load());
    EXPECT_FALSE(other.joinable());
    // The moved thread keeps its own flag: it runs on until asked.
    int seen = r2.load();
    while (r2.load() < seen + 3) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(d2.load());
    t.request_stop();
    t.join();
    EXPECT_TRUE(d2.load());
    EXPECT_FALSE(t.joinable());
}

TEST(StopThread, BodyWithoutTokenAndEmptyThread) {
    std::atomic<int> ran{0};
    {
        thread::StopThread t([&ran](int n) { ran.store(n); }, 5);
    }
    EXPECT_EQ(ran.load(), 5);
    thread::StopThread empty;
    EXPECT_FALSE(empty.joinable());
    empty.request_stop();
    EXPECT_FALSE(thread::StopToken().stop_requested());
}

}  // namespace
