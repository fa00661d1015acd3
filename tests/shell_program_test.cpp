// The program as a user drives it, under an Xvfb of its own and xdotool: the first-frame fit and
// the zoom on two screen sizes (through the QUILLON_FITLOG file), Ctrl+S on an untitled show opening
// the save dialog, a quit signal while that dialog is open waiting for the path it saves to, and a
// quit signal with unsaved changes asking first, then quitting cleanly; and, with a WAV of timecode as
// its input, the column cues it sends to Arena's OSC port.
//
// BRELLOX_SHOTS=<folder> keeps a screenshot of the unsaved-changes dialog.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "fsutil.h"
#include "ltc_signal.h"
#include "model_json.h"
#include "osc.h"
#include "project.h"
#include "xvfb.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

using fixtures::TempDir;

struct Proc {
    pid_t pid = -1;
};

// Starts the program with `env` added to the environment; its output goes to `log`.
Proc start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log) {
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        bool replaced = false;
        for (auto& mine : env) replaced |= kv.substr(0, kv.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        if (!replaced) envs.emplace_back(kv);
    }
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    Proc p;
    if (posix_spawn(&p.pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

// The exit status, or none when the process still runs after `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::string shell_out(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Polls `done` every 50 ms until it holds or `limit` passes.
template <class F>
bool wait_for(F done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The show log's lines, without their time stamps.
std::vector<std::string> show_log(const fs::path& logs) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(logs, ec))
        for (const std::string& l : lines_of(e.path())) out.push_back(l.size() > 18 ? l.substr(18) : l);
    return out;
}

// The show log's last line without its time stamp; "" for an empty or missing log.
std::string last_show_line(const fs::path& logs) {
    const auto lines = show_log(logs);
    return lines.empty() ? "" : lines.back();
}

class ShellProgram : public ::testing::Test {
protected:
    // A run on its own X server of `screen`, with `settings` and `args` after them.
    void run(const std::string& screen, const model::Settings& settings, std::vector<std::string> extra_env = {},
             const std::vector<std::string>& args = {}) {
        x.emplace(screen);
        ASSERT_FALSE(x->display.empty()) << "Xvfb did not start";
        display = x->display;
        fs::create_directories(dir.path / "home");
        fs::create_directories(dir.path / "run");
        fs::permissions(dir.path / "run", fs::perms::owner_all);
        settings_file = dir.path / "settings.json";
        auto text = model_json::to_text(settings);
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(fsutil::write_file(settings_file, *text).ok());
        std::vector<std::string> env = {
            "HOME=" + (dir.path / "home").string(), "XDG_RUNTIME_DIR=" + (dir.path / "run").string(),
            "XDG_CACHE_HOME=" + (dir.path / "home/.cache").string(),
            "XDG_CONFIG_HOME=" + (dir.path / "home/.config").string(),
            "XDG_DATA_HOME=" + (dir.path / "home/.local/share").string(), "DISPLAY=" + display, "WAYLAND_DISPLAY=",
            "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",
            // The window system's libraries keep allocations until exit that the leak checker cannot place.
            "LSAN_OPTIONS=detect_leaks=0"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<std::string> argv = {BRELLOX_BINARY, "--settings", settings_file.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        proc = start(argv, env, dir.path / "out.log");
        ASSERT_GT(proc.pid, 0);
        ASSERT_TRUE(wait_for([&] { return !window("^BRELLOX$").empty(); }, 30s)) << "no window";
    }
    void TearDown() override {
        if (proc.pid > 0 && !wait_exit(proc.pid, 0ms)) {
            kill(proc.pid, SIGKILL);
            wait_exit(proc.pid, 20s);
        }
    }
    std::string xdo(const std::string& args) { return shell_out("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null"); }
    // The first visible window whose name matches `regex`; empty when none.
    std::string window(const std::string& regex) { return xdo("search --onlyvisible --name '" + regex + "' | head -1"); }
    std::string screenshot(const std::string& name) {
        fs::path out = dir.path / name;
        if (const char* keep = std::getenv("BRELLOX_SHOTS")) {
            fs::create_directories(keep);
            out = fs::path(keep) / name;
        }
        shell_out("DISPLAY=" + display + " import -window root '" + out.string() + "' 2>/dev/null");
        return out.string();
    }
    // Ends the run with SIGTERM; its exit status.
    std::optional<int> quit() {
        kill(proc.pid, SIGTERM);
        auto status = wait_exit(proc.pid, 20s);
        proc.pid = -1;
        return status;
    }

    TempDir dir;
    std::optional<fixtures::Xvfb> x;
    std::string display;
    fs::path settings_file;
    Proc proc;
};

}  // namespace

TEST_F(ShellProgram, FirstFrameFitAndZoomOnTwoScreens) {
    struct Case {
        const char* screen;
        const char* fit;         // the "fit mon=" line, whole
        const char* settled;     // how every "frame z=" line begins once the window is fitted
        const char* geometry;    // the window afterwards
    } cases[] = {
        {"1600x1000x24",
         "fit mon=[1600.0 1000.0] cur=[1240.0 840.0] chrome=[0.0 0.0] outer=Some([[0.0 0.0] - [1240.0 840.0]]) "
         "inner=Some([[0.0 0.0] - [1240.0 840.0]]) avail=[1576.0 928.0] z=1",
         "frame z=1.0000 content=[1240.0 840.0] inner=Some([[0.0 0.0] - [1240.0 840.0]])", "1240x840+0+0"},
        // Too big for the screen: brought to 1000 × 628 at (12, 12), then zoomed to 1000 / 1160.
        {"1024x700x24",
         "fit mon=[1024.0 700.0] cur=[1240.0 840.0] chrome=[0.0 0.0] outer=Some([[0.0 0.0] - [1240.0 840.0]]) "
         "inner=Some([[0.0 0.0] - [1240.0 840.0]]) avail=[1000.0 628.0] z=1",
         "frame z=0.8621 content=[1160.0 728.5]", "1000x628+12+12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const fs::path log = dir.path / (std::string(c.screen) + ".fit.log");
        model::Settings s;
        s.lang = "en";
        run(c.screen, s, {"QUILLON_FITLOG=" + log.string()});
        if (HasFatalFailure()) return;
        EXPECT_TRUE(wait_for([&] { return !lines_of(log).empty() && starts_with(lines_of(log).back(), c.settled); }, 15s))
            << (lines_of(log).empty() ? "" : lines_of(log).back());
        const std::string geometry =
            xdo("getwindowgeometry --shell " + window("^BRELLOX$") + " | tr '\\n' ' '");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(geometry, m, std::regex("X=(\\d+) Y=(\\d+) WIDTH=(\\d+) HEIGHT=(\\d+)")))
            << geometry;
        EXPECT_EQ(m[3].str() + "x" + m[4].str() + "+" + m[1].str() + "+" + m[2].str(), c.geometry);
        EXPECT_EQ(quit(), 0);

        // One fit line, first; a frame line for every frame after it.
        auto lines = lines_of(log);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.fit);
        size_t fits = 0, frames = 0;
        for (const auto& l : lines) {
            fits += starts_with(l, "fit mon=");
            frames += starts_with(l, "frame z=");
        }
        EXPECT_EQ(fits, 1u);
        EXPECT_EQ(frames, lines.size() - 1);
        EXPECT_TRUE(starts_with(lines[1], "frame z=1.0000 content=[1240.0 840.0]")) << lines[1];
        x.reset();
    }
}

TEST_F(ShellProgram, CtrlSOnAnUntitledShowOpensTheSaveDialog) {
    model::Settings s;
    s.lang = "en";
    s.cues = {model::Cue::defaults()};
    run("1600x1000x24", s);
    if (HasFatalFailure()) return;
    const std::string main = window("^BRELLOX$");
    xdo("windowfocus --sync " + main);
    xdo("key --clearmodifiers ctrl+s");
    std::string chooser;
    ASSERT_TRUE(wait_for([&] { return !(chooser = window("^Save project as$")).empty(); }, 20s)) << "no save dialog";
    // Cancelled: nothing is saved and the program carries on.
    xdo("windowfocus --sync " + chooser);
    xdo("key Escape");
    EXPECT_TRUE(wait_for([&] { return window("^Save project as$").empty(); }, 10s));
    EXPECT_EQ(quit(), 0);
    auto saved = model_json::from_text<model::Settings>(fixtures::slurp(settings_file));
    ASSERT_TRUE(saved.ok());
    EXPECT_FALSE(saved->project.has_value());
    EXPECT_EQ(last_show_line(dir.path / "logs"), "── Exited normally ──");
}

TEST_F(ShellProgram, AQuitSignalWhileTheSaveDialogIsOpenSavesTheChosenPathFirst) {
    // A saved show, alone in its folder: Save As starts there, and a quit signal alone would pass.
    const fs::path shows = dir.path / "shows";
    fs::create_directories(shows);
    project::Show show = project::Show::from_settings(model::Settings{});
    show.cues = {model::Cue::defaults()};
    show.cues[0].label = "kept";
    ASSERT_TRUE(project::write((shows / "show.brlx").string(), show).ok());
    model::Settings s;
    s.lang = "en";
    s.project = (shows / "show.brlx").string();
    s.savedHash = show.hash();
    s.cues = show.cues;
    run("1600x1000x24", s);
    if (HasFatalFailure()) return;
    xdo("windowfocus --sync " + window("^BRELLOX$"));
    xdo("key --clearmodifiers ctrl+shift+s");
    std::string chooser;
    ASSERT_TRUE(wait_for([&] { return !(chooser = window("^Save project as$")).empty(); }, 20s)) << "no save dialog";
    kill(proc.pid, SIGTERM);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(wait_exit(proc.pid, 0ms).has_value()) << "quit with the dialog open";
    // The operator names the file and confirms it: a name only, so the chooser's completion of
    // folder paths cannot get in the way. A chooser still setting up on a busy machine can miss the
    // first keys: typed again until it closes.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        xdo("windowfocus --sync " + chooser);
        xdo("key ctrl+a");
        xdo("type new.brlx");
        xdo("key Return");
        closed = wait_for([&] { return window("^Save project as$").empty(); }, 10s);
    }
    ASSERT_TRUE(closed) << "the save dialog stayed open";
    auto status = wait_exit(proc.pid, 20s);
    proc.pid = -1;
    ASSERT_TRUE(status.has_value()) << "the quit was lost";
    EXPECT_EQ(*status, 0);
    const fs::path saved = shows / "new.brlx";
    auto written = project::read(saved.string());
    ASSERT_TRUE(written.ok()) << "nothing saved";
    ASSERT_EQ(written->cues.size(), 1u);
    EXPECT_EQ(written->cues[0].label, "kept");
    auto kept = model_json::from_text<model::Settings>(fixtures::slurp(settings_file));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->project, saved.string());
    EXPECT_EQ(last_show_line(dir.path / "logs"), "── Exited normally ──");
}

TEST_F(ShellProgram, QuitSignalWithUnsavedChangesAsksThenNotNowQuits) {
    // A project edited since it was saved.
    const fs::path project_file = dir.path / "show.brlx";
    project::Show show = project::Show::from_settings(model::Settings{});
    show.cues = {model::Cue::defaults()};
    ASSERT_TRUE(project::write(project_file.string(), show).ok());
    const std::string saved_text = fixtures::slurp(project_file);
    model::Settings s;
    s.lang = "en";
    s.project = project_file.string();
    s.savedHash = show.hash();
    s.cues = show.cues;
    s.cues[0].label = "edited";
    run("1600x1000x24", s);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(500ms);

    kill(proc.pid, SIGTERM);
    // The dialog: its Save button is the one patch of the accent green on the screen.
    // Taken where two shots in a row agree: a dialog still settling into place is not clicked.
    std::string shot, box, last;
    ASSERT_TRUE(wait_for(
        [&] {
            shot = screenshot("unsaved-dialog.png");
            last = box;
            box = shell_out("convert '" + shot + "' -fill black +opaque '#7cf2c8' -format %@ info: 2>/dev/null");
            return box == last && std::regex_match(box, std::regex("(9\\d|1\\d\\d)x3\\d\\+\\d+\\+\\d+"));
        },
        15s))
        << box;
    EXPECT_FALSE(wait_exit(proc.pid, 0ms).has_value()) << "quit without asking";

    // "Not now" sits left of Save, 8 points apart, at least 96 wide.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(box, m, std::regex("(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)")));
    const int save_x = std::stoi(m[3]), save_y = std::stoi(m[4]), save_h = std::stoi(m[2]);
    xdo("mousemove --sync " + std::to_string(save_x - 8 - 48) + " " + std::to_string(save_y + save_h / 2));
    std::this_thread::sleep_for(200ms);
    // Press and release as two frames see them, however busy the machine.
    xdo("mousedown 1");
    std::this_thread::sleep_for(150ms);
    xdo("mouseup 1");
    auto status = wait_exit(proc.pid, 20s);
    proc.pid = -1;
    ASSERT_TRUE(status.has_value()) << "still running after Not now";
    EXPECT_EQ(*status, 0);

    // Not saved; the edit is kept in the settings; the show log closed normally.
    EXPECT_EQ(fixtures::slurp(project_file), saved_text);
    auto kept = model_json::from_text<model::Settings>(fixtures::slurp(settings_file));
    ASSERT_TRUE(kept.ok());
    ASSERT_EQ(kept->cues.size(), 1u);
    EXPECT_EQ(kept->cues[0].label, "edited");
    EXPECT_EQ(last_show_line(dir.path / "logs"), "── Exited normally ──");
}

namespace {

// A UDP socket on 127.0.0.1 standing in for Arena's OSC input: the column each connect message names.
struct OscInput {
    int fd = -1;
    uint16_t port = 0;
    OscInput() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~OscInput() {
        if (fd >= 0) ::close(fd);
    }
    OscInput(const OscInput&) = delete;
    OscInput& operator=(const OscInput&) = delete;

    // Reads what arrives within `limit` into `columns`; true once `last` was among them.
    bool read_until(int last, std::vector<int>& columns, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        bool seen = false;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t buf[2048];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) continue;
            for (const auto& [address, value] : osc::decode_numbers(std::span<const uint8_t>(buf, size_t(n)))) {
                std::smatch m;
                if (!std::regex_match(address, m, std::regex("/composition/columns/(\\d+)/connect")) || value != 1)
                    continue;
                columns.push_back(std::stoi(m[1]));
                seen = seen || columns.back() == last;
            }
            if (seen) return true;
        }
        return false;
    }
};

model::Cue column_cue(const char* time, uint32_t column) {
    model::Cue c = model::Cue::defaults();
    c.time = time;
    c.action = model::Action::Column;
    c.column = column;
    return c;
}

}  // namespace

TEST_F(ShellProgram, OneMisreadFrameAcrossAColumnCueSendsNothingButARealRewindIsFollowed) {
    // 25 fps timecode across the column cues at 2 s and 3 s. Right after the frame that fires the
    // second, one frame reads two frames back. Later playback is located back to the second cue's
    // own frame, and again the frame after it reads two frames back. Then the timecode really goes
    // back across the second cue and stays there, and jumps to the end mark at 10 s. Silence after
    // it, longer than the run.
    auto run_of = [](const char* start, int count) {
        std::vector<tc::Tc> out;
        for (int i = 0; i < count; ++i) out.push_back(tc::Tc::parse(start)->shift(i, 25, false));
        return out;
    };
    std::vector<tc::Tc> frames = run_of("00:00:01:00", 51);  // to 00:00:03:00, which fires column 2
    const std::pair<const char*, int> rest[] = {
        {"00:00:02:23", 1},   // misread, back across that cue
        {"00:00:03:01", 30},  //
        {"00:00:03:00", 1},   // located back to the cue's own frame
        {"00:00:02:23", 1},   // misread, back across it
        {"00:00:03:02", 20},  //
        {"00:00:02:10", 10},  // a real rewind
        {"00:00:10:00", 10},  // the end mark
    };
    for (const auto& [start, count] : rest)
        for (const tc::Tc& t : run_of(start, count)) frames.push_back(t);
    std::vector<float> samples = ltcsig::encode_frames(frames);
    samples.resize(samples.size() + 48000 * 60, 0.0f);
    const fs::path wav = dir.path / "timecode.wav";
    ASSERT_TRUE(ltcsig::write_file(wav.string(), ltcsig::wav_bytes(samples, 1, 48000, ltcsig::WavFormat::Pcm16)));

    OscInput arena;
    ASSERT_NE(arena.port, 0);
    model::Settings s;
    s.lang = "en";
    s.fps = model::FpsMode::Fps25;
    s.host = "127.0.0.1";
    s.port = arena.port;
    s.opts.restPort = arena.port;  // no web server there: reading the deck list fails at once
    s.cues = {column_cue("00:00:02:00", 1), column_cue("00:00:03:00", 2), column_cue("00:00:10:00", 9)};
    run("1600x1000x24", s, {}, {"--wav", wav.string(), "--listen"});
    if (HasFatalFailure()) return;
    std::vector<int> columns;
    EXPECT_TRUE(arena.read_until(9, columns, 60s)) << "no end mark";
    arena.read_until(0, columns, 300ms);  // anything after it
    EXPECT_EQ(quit(), 0);
    // Not 1, 2, 1, 2: neither misread frame moves anything. The rewind sends column 1 again.
    EXPECT_EQ(columns, (std::vector<int>{1, 2, 1, 9}));
}
