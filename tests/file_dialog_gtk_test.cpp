// The real GTK file chooser beside the program's window, under an Xvfb of its own and driven by
// xdotool as a user would: Save As from the running record saves where the user typed, with the
// project extension; a name that becomes an existing project's is asked about before it is replaced; input that
// reached the window while the dialog held the loop never reaches the GUI.
//
// BRELLOX_SHOTS=<folder> keeps screenshots of the dialogs and the window after the save.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app.h"
#include "app_fakes.h"
#include "fixtures.h"
#include "fsutil.h"
#include "model_json.h"
#include "xvfb.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GTK's own caches, and fonts and shaders of the X stack, live until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libatk\nleak:libX11.so\n"
           "leak:libgdk_pixbuf\nleak:librsvg\nleak:libepoxy\nleak:swrast\nleak:libGLX\nleak:libLLVM\n";
}

namespace {

using fakes::NoAudio;

std::string shell_out(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The id of the first window whose name matches `regex`, waiting up to `tenths` tenths of a second
// (45 s: a loaded machine can be slow to map a dialog); empty if none came.
std::string wait_window(const std::string& regex, int tenths = 450) {
    for (int i = 0; i < tenths; ++i) {
        std::string id = shell_out("xdotool search --onlyvisible --name '" + regex + "' 2>/dev/null | head -1");
        if (!id.empty()) return id;
        std::this_thread::sleep_for(100ms);
    }
    return "";
}

bool window_exists(const std::string& id) { return !shell_out("xdotool getwindowname " + id + " 2>/dev/null").empty(); }

// Waits up to `tenths` tenths of a second for the window to go.
bool window_gone(const std::string& id, int tenths = 100) {
    for (int i = 0; i < tenths; ++i) {
        if (!window_exists(id)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// What the X server holds when a step fails: the windows shown, the modifiers and keys down.
std::string x_state() {
    std::string out = "windows: " + shell_out("for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do "
                                              "printf '%s=%s; ' $w \"$(xdotool getwindowname $w)\"; done");
    out += "\nfocus: " + shell_out("xdotool getwindowfocus 2>&1");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    ::Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    char keys[32] = {};
    XQueryKeymap(d, keys);
    out += "\nmodifier mask: " + std::to_string(mask) + "\nkeys down:";
    for (int code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8))) {
            const char* name = XKeysymToString(XkbKeycodeToKeysym(d, KeyCode(code), 0, 0));
            out += " " + std::string(name ? name : std::to_string(code));
        }
    XCloseDisplay(d);
    return out;
}

void xdo(const std::string& args) { (void)std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// Presses `key` in `window` until `gone` has gone, at most three times: on a loaded machine a
// dialog that has just been mapped can drop a key that reaches it before it is ready for input.
bool press_until_gone(const std::string& window, const std::string& key, const std::string& gone) {
    for (int attempt = 0; attempt < 3 && window_exists(window); ++attempt) {
        xdo("windowfocus --sync " + window);
        xdo("key " + key);
        if (window_gone(gone, 40)) return true;
    }
    return window_gone(gone);
}

// Presses `key` in `window` until a window named by `regex` shows, at most three times (a key
// pressed while a dialog is still settling can be dropped); its id, or empty if none came.
std::string press_until_shown(const std::string& window, const std::string& key, const std::string& regex) {
    for (int attempt = 0; attempt < 3 && window_exists(window); ++attempt) {
        xdo("windowfocus --sync " + window);
        xdo("key " + key);
        std::string shown = wait_window(regex, 150);
        if (!shown.empty()) return shown;
    }
    return wait_window(regex);
}

// Focuses a dialog that has just been mapped and gives it a moment to take keys: the first keys
// that reach a dialog still settling can be dropped (a lost Ctrl+A would leave its proposed name
// in front of what is typed).
void focus_settled(const std::string& window) {
    xdo("windowfocus --sync " + window);
    std::this_thread::sleep_for(500ms);
    xdo("windowfocus --sync " + window);
}

// What the window saw in the frames after a dialog.
struct Seen {
    int frames_after_dialogs = 0;
    bool click = false;
    bool key_press = false;
    bool chars = false;
};

// The record inside the real runner: frame 3 opens Save As, and a later frame once more.
struct Probe : platform::Application {
    std::unique_ptr<app::App> app;
    Seen& seen;
    std::atomic<int>& dialogs_done;
    int frames = 0;

    Probe(std::unique_ptr<app::App> a, Seen& s, std::atomic<int>& d) : app(std::move(a)), seen(s), dialogs_done(d) {}

    void update(platform::Gui& gui, platform::Frame& frame) override {
        ++frames;
        if (dialogs_done > 0) {
            if (dialogs_done == 2) ++seen.frames_after_dialogs;
            const ImGuiIO& io = ImGui::GetIO();
            seen.click |= io.MouseClicked[0] || io.MouseDown[0];
            seen.chars |= io.InputQueueCharacters.Size > 0;
            for (const auto& k : frame.keys) seen.key_press |= k.action == GLFW_PRESS;
        }
        app->update(gui, frame);
        // The second dialog once the frame has taken the first one's result.
        if (frames == 3 || (dialogs_done == 1 && !app->dialog_rx)) {
            app->save_as();
            ++dialogs_done;
        }
        if (dialogs_done == 1) gui.waker()->request_repaint();
        if (seen.frames_after_dialogs > 0 && seen.frames_after_dialogs < 20) gui.waker()->request_repaint_after(20ms);
        if (seen.frames_after_dialogs >= 20 || frames > 2000) gui.close();
    }
    std::array<float, 4> clear_color() const override { return app->clear_color(); }
};

class GtkDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
        fs::create_directories(dir.path / "home");
        fs::create_directories(dir.path / "run");
        setenv("DISPLAY", x.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("HOME", (dir.path / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir.path / "run").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir.path / "home/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir.path / "home/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path / "home/config").c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        if (const char* keep = std::getenv("BRELLOX_SHOTS")) shots = keep;
    }
    void shot(const std::string& name) {
        if (shots.empty()) return;
        fs::create_directories(shots);
        (void)std::system(("import -window root '" + (fs::path(shots) / name).string() + "' >/dev/null 2>&1").c_str());
    }

    fixtures::Xvfb x;
    fixtures::TempDir dir;
    std::string shots;
};

}  // namespace

TEST_F(GtkDialog, SaveAsThroughTheRealChooser) {
    const fs::path work = dir.path / "shows";
    fs::create_directories(work);
    ASSERT_TRUE(fsutil::write_file(work / "show.brlx", "old").ok());
    model::Settings s;
    s.lang = "en";
    s.cues = {model::Cue::defaults(), model::Cue::defaults()};
    s.cues[1].time = "00:00:05:00";
    const std::string settings_file = (dir.path / "settings.json").string();
    ASSERT_TRUE(fsutil::write_file(settings_file, *model_json::to_text(s)).ok());

    Seen seen;
    std::atomic<int> dialogs_done{0};
    NoAudio audio;
    app::App* record = nullptr;
    std::string failure;

    std::thread user([&] {
        auto fail = [&](std::string why) {
            failure = std::move(why) + "\n" + x_state();
            std::error_code ec;
            for (auto& e : fs::directory_iterator(dir.path / "logs", ec))
                failure += "\nshow log:\n" + fixtures::slurp(e.path());
            shot("failure.png");
            // Whatever is open closes, and so does a dialog still to come, so the program can end.
            for (int i = 0; i < 5; ++i) xdo("key Escape");
            for (int i = 0; i < 10; ++i) {
                const std::string open = wait_window("^Save project as$|already exists", 50);
                if (open.empty() || !press_until_gone(open, "Escape", open)) break;
            }
        };
        // 1. A new name, typed without the extension; meanwhile a click and a key land on the window.
        std::string chooser = wait_window("^Save project as$");
        if (chooser.empty()) return fail("no Save As dialog");
        focus_settled(chooser);
        xdo("key --clearmodifiers ctrl+a");
        xdo("type --delay 5 '" + (work / "encore").string() + "'");
        std::string main_window = shell_out("xdotool search --name '^BRELLOX$' | head -1");
        xdo("mousemove --sync 40 40 click 1");
        if (!main_window.empty()) {
            xdo("windowfocus --sync " + main_window);
            xdo("key z");
            xdo("windowfocus --sync " + chooser);
        }
        shot("1-save-as.png");
        if (!press_until_gone(chooser, "Return", chooser)) return fail("the first dialog stayed");

        // 2. An existing project typed with another extension (typed without one, the chooser's
        // completion would offer the existing name itself): asked about, declined, asked again,
        // replaced.
        chooser = wait_window("^Save project as$");
        if (chooser.empty()) return fail("no second Save As dialog");
        focus_settled(chooser);
        xdo("key --clearmodifiers ctrl+a");
        xdo("type --delay 5 '" + (work / "show.txt").string() + "'");
        std::string question = press_until_shown(chooser, "Return", "already exists");
        if (question.empty()) return fail("no replace question");
        shot("2-replace-question.png");
        if (fixtures::slurp(work / "show.brlx") != "old") return fail("replaced before the answer");
        // No: back to the chooser.
        if (!press_until_gone(question, "Escape", question)) return fail("the question stayed");
        question = press_until_shown(chooser, "Return", "already exists");
        if (question.empty()) return fail("no second replace question");
        // Replace.
        if (!press_until_gone(question, "Return", chooser)) return fail("the second dialog stayed");
        // The window after the saves.
        for (int i = 0; i < 100 && seen.frames_after_dialogs < 20; ++i) std::this_thread::sleep_for(50ms);
        shot("3-after.png");
    });

    auto waker = std::make_shared<platform::Waker>();
    auto err = platform::run(app::window_desc(), waker, [&](platform::Gui& gui) -> std::unique_ptr<platform::Application> {
        app::Args args;
        args.settings = settings_file;
        auto a = app::App::create(gui, args, &app::Clock::now, &audio);
        record = a.get();
        return std::make_unique<Probe>(std::move(a), seen, dialogs_done);
    });
    user.join();
    ASSERT_FALSE(err.has_value()) << *err;
    ASSERT_TRUE(failure.empty()) << failure;
    (void)record;

    // Both files hold the project; the existing one was replaced only after the answer.
    project::Show show = project::Show::from_settings(s);
    model::sort_cues(show.cues);
    EXPECT_EQ(fixtures::slurp(work / "encore.brlx"), project::to_text(show));
    EXPECT_EQ(fixtures::slurp(work / "show.brlx"), project::to_text(show));
    EXPECT_FALSE(fs::exists(work / "encore"));
    EXPECT_FALSE(fs::exists(work / "show.txt"));
    auto saved = model_json::from_text<model::Settings>(*fsutil::read_text(settings_file));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->project, (work / "show.brlx").string());
    EXPECT_EQ(saved->recent, (std::vector<std::string>{(work / "show.brlx").string(), (work / "encore.brlx").string()}));

    // The show log of the run says so.
    std::string log;
    for (auto& e : fs::directory_iterator(dir.path / "logs")) log = fixtures::slurp(e.path());
    EXPECT_NE(log.find("Saved " + (work / "encore.brlx").string()), std::string::npos) << log;
    EXPECT_NE(log.find("Saved " + (work / "show.brlx").string()), std::string::npos) << log;

    // Nothing the user did while the dialogs were open reached the window.
    EXPECT_GE(seen.frames_after_dialogs, 20);
    EXPECT_FALSE(seen.click);
    EXPECT_FALSE(seen.key_press);
    EXPECT_FALSE(seen.chars);
}
