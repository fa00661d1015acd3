#include "quit_guard.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/quit_signals.h"

using namespace std::chrono_literals;
using quit_guard::Reply;

namespace {

struct Flags {
    bool locked, confirmed, dirty;
};

void set(Flags f) {
    quit_guard::LOCKED = f.locked;
    quit_guard::QUIT_CONFIRMED = f.confirmed;
    quit_guard::DIRTY = f.dirty;
}

class QuitGuard : public ::testing::Test {
protected:
    void SetUp() override { quit_guard::reset_for_tests(); }
    void TearDown() override { quit_guard::reset_for_tests(); }
};

}  // namespace

TEST_F(QuitGuard, DecisionTable) {
    struct Case {
        Flags f;
        Reply want;
    } cases[] = {
        {{false, false, false}, Reply::TerminateNow},     // clean show, untitled or saved
        {{false, false, true}, Reply::TerminateCancel},   // unsaved project: ask first
        {{false, true, true}, Reply::TerminateNow},      // the user already confirmed
        {{false, true, false}, Reply::TerminateNow},
        {{true, false, false}, Reply::TerminateCancel},  // show lock
        {{true, true, false}, Reply::TerminateCancel},   // the lock wins over a confirmation
        {{true, true, true}, Reply::TerminateCancel},
        {{true, false, true}, Reply::TerminateCancel},
    };
    for (const auto& c : cases) {
        quit_guard::reset_for_tests();
        set(c.f);
        EXPECT_EQ(quit_guard::lets_through(c.f.locked, c.f.confirmed, c.f.dirty), c.want == Reply::TerminateNow);
        EXPECT_EQ(quit_guard::should_terminate(), c.want);
        // Only a refusal leaves a request for the frame.
        EXPECT_EQ(quit_guard::QUIT_REQUESTED.load(), c.want == Reply::TerminateCancel);
    }
}

TEST_F(QuitGuard, RefusalWakesTheInterfaceOnceInstalled) {
    set({true, false, false});
    // Before install: refused all the same, without a repaint.
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateCancel);
    EXPECT_TRUE(quit_guard::QUIT_REQUESTED.exchange(false));

    auto waker = std::make_shared<platform::Waker>();
    int posts = 0;
    waker->attach([&] { ++posts; });
    quit_guard::install(waker);
    quit_guard::install(std::make_shared<platform::Waker>());  // the first one stays
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateCancel);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(waker->take_due(platform::Waker::Clock::now()));

    // Let through: no request, no repaint.
    set({false, false, false});
    quit_guard::QUIT_REQUESTED = false;
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateNow);
    EXPECT_FALSE(quit_guard::QUIT_REQUESTED.load());
    EXPECT_EQ(posts, 1);
}

TEST_F(QuitGuard, TwoRequestsWhileRefusedLeaveOneFlag) {
    set({false, false, true});
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateCancel);
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateCancel);
    EXPECT_TRUE(quit_guard::QUIT_REQUESTED.exchange(false));
    EXPECT_FALSE(quit_guard::QUIT_REQUESTED.load());
    // After a confirmation the next request passes.
    quit_guard::QUIT_CONFIRMED = true;
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateNow);
}

TEST_F(QuitGuard, AFileDialogAndALetThroughQuitExcludeEachOther) {
    // A clean show: a request passes, except while a file dialog is open or its answer waits.
    set({false, false, false});
    ASSERT_TRUE(quit_guard::dialog_opening());
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateCancel);
    EXPECT_TRUE(quit_guard::QUIT_REQUESTED.exchange(false));
    // A confirmed quit waits for the answer too.
    quit_guard::QUIT_CONFIRMED = true;
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateCancel);
    EXPECT_TRUE(quit_guard::QUIT_REQUESTED.exchange(false));
    quit_guard::dialog_settled();
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateNow);
    // Once a quit is let through no dialog opens.
    EXPECT_FALSE(quit_guard::dialog_opening());
    EXPECT_EQ(quit_guard::should_terminate(), Reply::TerminateNow);
}

TEST(QuitSignals, EachSignalReachesTheThreadNotTheProcess) {
    // Blocked before the thread starts; a default action would end this test process.
    platform::block_quit_signals();
    std::mutex mu;
    std::vector<int> seen;
    {
        platform::QuitSignals quit([&](int sig) {
            std::lock_guard lock(mu);
            seen.push_back(sig);
        });
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            kill(getpid(), sig);
            for (int i = 0; i < 200; ++i) {
                {
                    std::lock_guard lock(mu);
                    if (!seen.empty() && seen.back() == sig) break;
                }
                std::this_thread::sleep_for(5ms);
            }
        }
    }  // the drop ends the thread without a signal
    EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
}
