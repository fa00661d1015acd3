// Repaint requests from any thread to the GUI loop.
#include "platform/waker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Waker;

TEST(Waker, EarliestRequestWinsAndIsTakenOnce) {
    Waker w;
    int posts = 0;
    w.attach([&] { ++posts; });
    auto t0 = Waker::Clock::now();
    EXPECT_FALSE(w.deadline().has_value());
    EXPECT_FALSE(w.take_due(t0));

    w.request_repaint_at(t0 + 600ms);
    w.request_repaint_at(t0 + 33ms);
    w.request_repaint_at(t0 + 320ms);  // later than the one waiting: nothing changes, no wake-up
    EXPECT_EQ(w.deadline(), t0 + 33ms);
    EXPECT_EQ(posts, 2);

    EXPECT_FALSE(w.take_due(t0 + 32ms));
    EXPECT_TRUE(w.take_due(t0 + 33ms));
    EXPECT_FALSE(w.take_due(t0 + 1s));  // taken: the later ones went with it
    EXPECT_FALSE(w.deadline().has_value());
}

TEST(Waker, DelaysSaturateInsteadOfOverflowing) {
    Waker w;
    w.request_repaint_after(Waker::Clock::duration::max());
    ASSERT_TRUE(w.deadline().has_value());
    EXPECT_GT(*w.deadline(), Waker::Clock::now() + 24h * 365);
    w.request_repaint_after(-5s);  // a negative delay means now
    EXPECT_TRUE(w.take_due(Waker::Clock::now()));
}

TEST(Waker, NoPostBeforeAttachOrAfterShutDown) {
    Waker w;
    int posts = 0;
    w.request_repaint();  // kept, not posted
    w.attach([&] { ++posts; });
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(w.take_due(Waker::Clock::now()));

    w.request_repaint();
    EXPECT_EQ(posts, 1);
    w.shut_down();
    w.take_due(Waker::Clock::now());
    w.request_repaint();
    w.request_exit();
    w.attach([&] { ++posts; });  // too late
    w.request_repaint_after(-1s);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(w.exit_requested());
}

TEST(Waker, ShutDownWaitsForPostsInFlight) {
    // Threads hammer the waker while the loop shuts down; once shut_down returns nothing may post.
    for (int round = 0; round < 20; ++round) {
        Waker w;
        std::atomic<bool> down{false};
        std::atomic<int> late{0};
        w.attach([&] {
            if (down.load()) late.fetch_add(1);
        });
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                while (!stop.load()) {
                    w.request_repaint();
                    w.take_due(Waker::Clock::now());
                }
            });
        std::this_thread::sleep_for(1ms);
        w.shut_down();
        down = true;
        std::this_thread::sleep_for(1ms);
        stop = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(late.load(), 0);
    }
}
