// The GLFW runner under an Xvfb of its own: close requests routed to the application, the key queue,
// repaint and exit requests from another thread, and the record dropped before the window goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/gui.h"
#include "xvfb.h"

// Last: Xlib's macros (None, Status, ...) would clash with names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

extern char** environ;

// GLFW's X11 access (declared here: its native header wants the XRandR headers too).
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

// For the leak checker of the sanitizer build. Mesa's GL driver keeps a one-time allocation in its
// own globals and is unloaded when the window's display closes, which leaves that allocation with
// nothing pointing at it. It is told apart by the GLX library on its stack, which only the full
// unwinder reaches through the driver's frames. Everything else stays leak-checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libGLX_mesa.so\n"; }
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
using namespace std::chrono_literals;

namespace {

using fixtures::Xvfb;

// Sends the window manager's close message, as a click on the close box does.
void send_close(GLFWwindow* w) {
    Display* d = glfwGetX11Display();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = glfwGetX11Window(w);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XFlush(d);
}

// A press and its release in one batch: what the GUI's own key state loses.
void send_quick_key(GLFWwindow* w, KeySym sym) {
    Display* d = glfwGetX11Display();
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = d;
    e.xkey.window = glfwGetX11Window(w);
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    e.xkey.time = CurrentTime;
    XSendEvent(d, e.xkey.window, True, KeyPressMask, &e);
    e.xkey.type = KeyRelease;
    XSendEvent(d, e.xkey.window, True, KeyReleaseMask, &e);
    XFlush(d);
}

struct Seen {
    int frames = 0;
    int close_requests = 0;
    int frames_after_first_close = 0;
    std::vector<platform::KeyEvent> keys;
    bool dropped = false;
};

// Cancels the first close request, takes the second.
struct CloseApp : platform::Application {
    Seen& seen;
    explicit CloseApp(Seen& s) : seen(s) {}
    ~CloseApp() override { seen.dropped = true; }
    void update(platform::Gui& gui, platform::Frame& frame) override {
        ++seen.frames;
        GLFWwindow* w = glfwGetCurrentContext();
        for (auto& k : frame.keys) seen.keys.push_back(k);
        if (seen.frames == 1) send_quick_key(w, XK_Return);
        if (seen.close_requests > 0) ++seen.frames_after_first_close;
        if (frame.close_requested && ++seen.close_requests == 2) gui.close();
        if (seen.frames == 3 || (seen.close_requests == 1 && frame.close_requested)) send_close(w);
        if (seen.frames < 3) gui.waker()->request_repaint();
    }
};

platform::WindowDesc desc() {
    platform::WindowDesc d;
    d.app_name = d.title = "runner-test";
    d.width = 400;
    d.height = 300;
    d.min_width = 200;
    d.min_height = 100;
    return d;
}

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.display.empty());
        setenv("DISPLAY", x.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    Xvfb x;
};

}  // namespace

TEST_F(Runner, CloseRequestsGoToTheApplicationWhichMayCancel) {
    Seen seen;
    auto waker = std::make_shared<platform::Waker>();
    auto err = platform::run(desc(), waker, [&](platform::Gui&) { return std::make_unique<CloseApp>(seen); });
    ASSERT_FALSE(err.has_value()) << *err;
    EXPECT_EQ(seen.close_requests, 2);
    EXPECT_GE(seen.frames_after_first_close, 1);  // the window stayed after the cancelled one
    EXPECT_TRUE(seen.dropped);
    // The quick press and release both arrived, in order.
    ASSERT_GE(seen.keys.size(), 2u);
    EXPECT_EQ(seen.keys[0].key, GLFW_KEY_ENTER);
    EXPECT_EQ(seen.keys[0].action, GLFW_PRESS);
    EXPECT_EQ(seen.keys[1].key, GLFW_KEY_ENTER);
    EXPECT_EQ(seen.keys[1].action, GLFW_RELEASE);
}

namespace {

// Idle after its first frame; another thread asks for frames and finally for the exit.
struct IdleApp : platform::Application {
    std::atomic<int>& frames;
    bool& dropped;
    IdleApp(std::atomic<int>& f, bool& d) : frames(f), dropped(d) {}
    ~IdleApp() override { dropped = true; }
    void update(platform::Gui&, platform::Frame&) override { ++frames; }
};

}  // namespace

TEST_F(Runner, RepaintAndExitRequestsFromAnotherThread) {
    std::atomic<int> frames{0};
    bool dropped = false;
    auto waker = std::make_shared<platform::Waker>();
    // Frames counted once the window has settled: none while idle, one per request.
    int settled = -1, idle_after = -1, after_request = -1;
    std::jthread other([&] {
        auto quiet = [&] {
            for (int i = 0; i < 100; ++i) {
                int before = frames.load();
                std::this_thread::sleep_for(300ms);
                if (before > 0 && frames.load() == before) return before;
            }
            return -1;
        };
        settled = quiet();
        std::this_thread::sleep_for(300ms);
        idle_after = frames.load();
        waker->request_repaint_after(100ms);
        for (int i = 0; i < 200 && frames.load() == idle_after; ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        after_request = frames.load();
        waker->request_exit();
    });
    auto err = platform::run(desc(), waker, [&](platform::Gui&) { return std::make_unique<IdleApp>(frames, dropped); });
    other.join();
    ASSERT_FALSE(err.has_value()) << *err;
    ASSERT_GE(settled, 1);
    EXPECT_EQ(idle_after, settled);  // no frames without a reason
    EXPECT_EQ(after_request, settled + 1);
    EXPECT_TRUE(dropped);
    // After the runner returned nothing posts to the window system any more.
    waker->request_repaint();
}

namespace {

struct FontSeen {
    int hooks = 0, frames = 0;
    bool hooks_outside_frames = true;
    bool uploaded = false;
};

// Rebuilds the fonts in the hook before frame 2, and asks for frame 3 and the `asks` - 1 frames
// after it to be drawn again.
struct FontApp : platform::Application {
    FontSeen& seen;
    int asks = 1;
    bool redraw = false;
    FontApp(FontSeen& s, int n) : seen(s), asks(n) {}
    void raw_input_hook(platform::Gui&, platform::Frame&, ImGuiIO& io) override {
        ++seen.hooks;
        seen.hooks_outside_frames =
            seen.hooks_outside_frames && !io.Fonts->Locked && !ImGui::GetCurrentContext()->WithinFrameScope;
        if (seen.hooks == 2) {
            io.Fonts->Clear();
            io.Fonts->AddFontDefault();
            io.Fonts->Build();
            io.Fonts->SetTexID(nullptr);
        }
    }
    void update(platform::Gui& gui, platform::Frame&) override {
        ++seen.frames;
        const ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
        if (seen.frames == 2) seen.uploaded = fonts.TexID && !fonts.TexPixelsAlpha8 && !fonts.TexPixelsRGBA32;
        // From frame 3 on no repaint is asked for: only the redraws bring the frames after it, and
        // the first one that asks for none closes the window.
        redraw = seen.frames >= 3 && seen.frames < 3 + asks;
        if (seen.frames < 3) gui.waker()->request_repaint();
        if (seen.frames == 3 + asks) gui.close();
    }
    bool redraw_now() const override { return redraw; }
};

}  // namespace

// A frame that asks to be drawn again is drawn again at once; one asking right after a redraw is
// shown, and the frame after it still comes without input.
TEST_F(Runner, FontsChangeBeforeAFrameAndAFrameCanBeDrawnAgain) {
    for (int asks : {1, 2, 3}) {
        FontSeen seen;
        auto waker = std::make_shared<platform::Waker>();
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(50ms);
            if (!done) waker->request_exit();
        });
        auto err =
            platform::run(desc(), waker, [&](platform::Gui&) { return std::make_unique<FontApp>(seen, asks); });
        done = true;
        watchdog.join();
        ASSERT_FALSE(err.has_value()) << *err;
        EXPECT_EQ(seen.frames, 3 + asks) << asks;  // the watchdog did not have to end it
        EXPECT_EQ(seen.hooks, 3 + asks) << asks;
        EXPECT_TRUE(seen.hooks_outside_frames);  // the hook runs where fonts may change
        EXPECT_TRUE(seen.uploaded);              // the rebuilt atlas went to the card, its pixels dropped
    }
}

TEST(RunnerNoDisplay, FailsWithAnErrorText) {
    setenv("DISPLAY", "", 1);
    unsetenv("WAYLAND_DISPLAY");
    auto waker = std::make_shared<platform::Waker>();
    bool created = false;
    auto err = platform::run(desc(), waker, [&](platform::Gui&) -> std::unique_ptr<platform::Application> {
        created = true;
        return nullptr;
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_FALSE(err->empty());
    EXPECT_FALSE(created);
}
