// The command line as a function and the program as a process, the latter under an Xvfb of its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "fixtures.h"
#include "fsutil.h"
#include "model_json.h"
#include "osc.h"
#include "xvfb.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

const std::string USAGE =
    "\xe7\x94\xa8\xe6\xb3\x95:quillon [--wav \xe6\xaa\x94\xe6\xa1\x88.wav] [--settings \xe8\xa8\xad\xe5\xae\x9a.json] "
    "[--listen]\n"
    "  --wav       \xe7\x94\xa8 wav \xe6\xaa\x94\xe7\x95\xb6 LTC \xe8\xbc\xb8\xe5\x85\xa5(\xe6\x8e\x92\xe7\xb7\xb4/"
    "\xe6\xb8\xac\xe8\xa9\xa6,\xe4\xb8\x8d\xe7\xa2\xb0\xe9\x9f\xb3\xe8\xa8\x8a\xe8\xa3\x9d\xe7\xbd\xae)\n"
    "  --settings  \xe8\xa8\xad\xe5\xae\x9a\xe6\xaa\x94\xe6\x8f\x9b\xe4\xbd\x8d\xe7\xbd\xae(\xe6\xb8\xac\xe8\xa9\xa6"
    "\xe7\x94\xa8)\n"
    "  --listen    \xe4\xb8\x80\xe9\x96\x8b\xe5\xb0\xb1\xe9\x96\x8b\xe5\xa7\x8b\xe7\x9b\xa3\xe8\x81\xbd\n";

std::optional<app::Args> parse(std::vector<std::string_view> v) { return app::parse_args(v); }

using fixtures::TempDir;

// Everything below a folder, to see that a run left nothing behind.
std::vector<fs::path> entries(const TempDir& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(dir.path)) out.push_back(e.path());
    return out;
}

struct Proc {
    pid_t pid = -1;
    int err_fd = -1;  // the child's standard error
};

// Starts `argv` with `env` added to the environment and `cwd` as working folder.
Proc start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd) {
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

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    Proc p;
    if (posix_spawn(&p.pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    p.err_fd = fds[0];
    return p;
}

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fd);
    return out;
}

// The exit status, or none when the process is still running after `limit`.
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

// Runs a command line through the shell and gives its standard output.
std::string shell_out(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}

std::vector<std::string> scratch_env(const TempDir& dir) {
    fs::create_directories(dir.path / "home");
    fs::create_directories(dir.path / "run");
    fs::permissions(dir.path / "run", fs::perms::owner_all);
    return {"HOME=" + (dir.path / "home").string(), "XDG_RUNTIME_DIR=" + (dir.path / "run").string(),
            "XDG_CACHE_HOME=" + (dir.path / "home" / ".cache").string(),
            "XDG_CONFIG_HOME=" + (dir.path / "home" / ".config").string(),
            "XDG_DATA_HOME=" + (dir.path / "home" / ".local" / "share").string()};
}

}  // namespace

TEST(Args, ParsingRules) {
    struct Case {
        std::vector<std::string_view> argv;
        std::optional<std::string> wav, settings;
        bool listen;
    } cases[] = {
        {{}, {}, {}, false},
        {{"--listen"}, {}, {}, true},
        {{"--listen", "--listen"}, {}, {}, true},
        {{"--wav", "a.wav"}, "a.wav", {}, false},
        {{"--settings", "one.json", "--settings", "two.json"}, {}, "two.json", false},
        {{"--wav", "a.wav", "--wav", "b.wav", "--listen"}, "b.wav", {}, true},
        {{"--wav", "--listen"}, "--listen", {}, false},  // a value is taken as it stands
        {{"--settings", "--wav"}, {}, "--wav", false},
        {{"--wav", ""}, "", {}, false},
        {{"--wav", "does/not/exist.wav", "--settings", "s.json", "--listen"}, "does/not/exist.wav", "s.json", true},
    };
    for (const auto& c : cases) {
        auto got = parse(c.argv);
        ASSERT_TRUE(got.has_value()) << c.argv.size();
        EXPECT_EQ(got->wav, c.wav);
        EXPECT_EQ(got->settings, c.settings);
        EXPECT_EQ(got->listen, c.listen);
    }
}

TEST(Args, RefusedLines) {
    std::vector<std::vector<std::string_view>> cases = {
        {"--wav"},          {"--settings"},       {"--listen", "--wav"}, {"--help"}, {"-h"}, {"file.wav"},
        {"--wav=a.wav"},    {"--LISTEN"},         {"--listen", "x"},     {"--"},     {""},   {"--listen "},
        {"--wav", "a", "b"}};
    for (const auto& c : cases) EXPECT_FALSE(parse(c).has_value()) << (c.empty() ? "" : c[0]);
}

TEST(Args, UsageTextByteForByte) {
    EXPECT_EQ(app::usage_text(), USAGE);
    // Four lines, each ended; the descriptions start in one column.
    EXPECT_EQ(std::count(USAGE.begin(), USAGE.end(), '\n'), 4);
}

TEST(WindowDesc, SizesAndIcon) {
    auto d = app::window_desc();
    EXPECT_EQ(d.app_name, "BRELLOX");
    EXPECT_EQ(d.title, "BRELLOX");
    EXPECT_EQ(d.width, 1240);
    EXPECT_EQ(d.height, 840);
    EXPECT_EQ(d.min_width, 870);
    EXPECT_EQ(d.min_height, 498);  // three quarters of 640 and the menu bar
    EXPECT_EQ(d.icon.width, 512);
    EXPECT_EQ(d.icon.height, 512);
    ASSERT_EQ(d.icon.rgba.size(), 512u * 512u * 4u);
    // Transparent corner, opaque middle.
    EXPECT_EQ(d.icon.rgba[3], 0);
    EXPECT_EQ(d.icon.rgba[(256 * 512 + 256) * 4 + 3], 255);
}

TEST(WindowDesc, UndecodableIconIsEmpty) {
    const uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    for (auto bytes : {std::span<const uint8_t>(junk), std::span<const uint8_t>()}) {
        auto icon = platform::decode_icon(bytes);
        EXPECT_EQ(icon.width, 0);
        EXPECT_EQ(icon.height, 0);
        EXPECT_TRUE(icon.rgba.empty());
    }
}

TEST(Cli, UsageExitsTwoAndLeavesNoFiles) {
    std::vector<std::vector<std::string>> lines = {
        {"--wav"}, {"--settings"}, {"--help"}, {"--bogus"}, {"--listen", "extra"},
        {"--settings", "s.json", "--wav"}};
    for (const auto& line : lines) {
        TempDir dir;
        auto env = scratch_env(dir);
        auto before = entries(dir);
        std::vector<std::string> argv = {BRELLOX_BINARY};
        argv.insert(argv.end(), line.begin(), line.end());
        // No display: a usage exit must not get as far as the window.
        env.push_back("DISPLAY=");
        Proc p = start(argv, env, dir.path);
        ASSERT_GT(p.pid, 0);
        std::string err = read_all(p.err_fd);
        auto status = wait_exit(p.pid, 10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 2) << line[0];
        EXPECT_EQ(err, USAGE) << line[0];
        EXPECT_EQ(entries(dir), before) << line[0];
    }
}

TEST(Cli, NoDisplayExitsOneWithError) {
    TempDir dir;
    auto env = scratch_env(dir);
    env.push_back("DISPLAY=");
    env.push_back("WAYLAND_DISPLAY=");
    Proc p = start({BRELLOX_BINARY, "--settings", (dir.path / "s.json").string()}, env, dir.path);
    ASSERT_GT(p.pid, 0);
    std::string err = read_all(p.err_fd);
    auto status = wait_exit(p.pid, 20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
}

// ---- Under Xvfb ----

namespace {

using fixtures::Xvfb;

bool window_exists(const std::string& display) {
    std::string out = shell_out("DISPLAY=" + display + " xwininfo -name BRELLOX 2>/dev/null");
    return out.find("IsViewable") != std::string::npos;
}

// True once the window named BRELLOX is mapped.
bool window_up(const std::string& display, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (window_exists(display)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
        env = scratch_env(dir);
        env.push_back("DISPLAY=" + x.display);
        env.push_back("WAYLAND_DISPLAY=");
        // The window system's libraries are unloaded at exit with allocations of their own still held,
        // which the leak checker cannot attribute; the record's own code is leak-checked without a window.
        env.push_back("LSAN_OPTIONS=detect_leaks=0");
    }

    TempDir dir;
    Xvfb x;
    std::vector<std::string> env;
};

TEST_F(Program, StartsAndEndsCleanlyOnSigterm) {
    Proc p = start({BRELLOX_BINARY, "--settings", (dir.path / "settings.json").string()}, env, dir.path);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(window_up(x.display, 30s));

    // The window as described: name, class, size limits and the icon.
    std::string props = shell_out("DISPLAY=" + x.display + " xprop -name BRELLOX WM_CLASS WM_NORMAL_HINTS 2>&1");
    EXPECT_NE(props.find("\"BRELLOX\", \"BRELLOX\""), std::string::npos) << props;
    EXPECT_NE(props.find("minimum size: 870 by 498"), std::string::npos) << props;
    std::string geo = shell_out("DISPLAY=" + x.display + " xwininfo -name BRELLOX 2>&1");
    EXPECT_NE(geo.find("Width: 1240"), std::string::npos) << geo;
    EXPECT_NE(geo.find("Height: 840"), std::string::npos) << geo;
    std::string icon =
        shell_out("DISPLAY=" + x.display + " xprop -name BRELLOX -f _NET_WM_ICON 32c -len 16 _NET_WM_ICON 2>&1");
    EXPECT_NE(icon.find("= 512, 512"), std::string::npos) << icon;  // width and height of the first icon

    kill(p.pid, SIGTERM);
    auto status = wait_exit(p.pid, 20s);
    std::string err = read_all(p.err_fd);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*status, 0) << err;
}

namespace {

std::vector<std::string> log_lines(const fs::path& logs) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(logs, ec)) {
        std::ifstream in(e.path());
        for (std::string l; std::getline(in, l);) out.push_back(l);
    }
    return out;
}

std::string text_of(const std::string& line) { return line.size() > 18 ? line.substr(18) : ""; }

bool write_settings(const fs::path& file, const model::Settings& s) {
    auto text = model_json::to_text(s);
    return text.ok() && fsutil::write_file(file, *text).ok();
}

}  // namespace

// Each quit signal ends the run cleanly: status 0, the show log closed with its last line, and
// the settings file still holding the settings.
TEST_F(Program, EachQuitSignalEndsCleanlyWithTheShowLogClosedAndTheSettingsKept) {
    struct Case {
        int sig;
        const char* name;
    } cases[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path run = dir.path / c.name;  // its own settings file, so its own show-log folder
        fs::create_directories(run);
        fs::path file = run / "settings.json";
        model::Settings s;
        s.lang = "en";
        s.host = "127.0.0.1";
        s.port = 9;
        ASSERT_TRUE(write_settings(file, s));
        Proc p = start({BRELLOX_BINARY, "--settings", file.string()}, env, dir.path);
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(window_up(x.display, 30s));
        kill(p.pid, c.sig);
        auto status = wait_exit(p.pid, 20s);
        std::string err = read_all(p.err_fd);
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        EXPECT_EQ(*status, 0) << err;

        auto log = log_lines(run / "logs");
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[0].rfind("BRELLOX 0.6.5 · ", 0), 0u) << log[0];
        EXPECT_EQ(text_of(log[1]).rfind("Project 未命名 · 0 cues · Arena 127.0.0.1:9 · ", 0), 0u) << log[1];
        EXPECT_EQ(text_of(log.back()), "── Exited normally ──");

        auto text = fsutil::read_text(file);
        ASSERT_TRUE(text.ok());
        auto back = model_json::from_text<model::Settings>(*text);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, s);
        // The next run waits for its own window, not this one.
        for (int i = 0; i < 100 && window_exists(x.display); ++i) std::this_thread::sleep_for(20ms);
    }
}

TEST_F(Program, ShowLockRefusesTheQuitRequest) {
    fs::path file = dir.path / "settings.json";
    model::Settings s;
    s.locked = true;
    ASSERT_TRUE(write_settings(file, s));
    Proc p = start({BRELLOX_BINARY, "--settings", file.string()}, env, dir.path);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(window_up(x.display, 30s));
    kill(p.pid, SIGTERM);
    kill(p.pid, SIGINT);
    EXPECT_FALSE(wait_exit(p.pid, 1500ms).has_value()) << "quit under the show lock";
    EXPECT_TRUE(window_exists(x.display));
    kill(p.pid, SIGKILL);
    auto status = wait_exit(p.pid, 20s);
    read_all(p.err_fd);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + SIGKILL);
    // No closing line: the run never ended by itself.
    auto log = log_lines(dir.path / "logs");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(text_of(log.back()), "── Exited normally ──");
}

// ---- Listening to a WAV file and firing at a loopback receiver ----

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "ltc_signal.h"

namespace {

// A plain UDP receiver on 127.0.0.1 that notes when each datagram came.
struct Receiver {
    int fd = -1;
    uint16_t port = 0;
    struct Datagram {
        std::chrono::steady_clock::time_point at;
        std::string bytes;
    };
    std::vector<Datagram> got;

    Receiver() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // On ::1 instead; port 0 when the system has no IPv6 loopback.
    struct V6 {};
    explicit Receiver(V6) {
        fd = socket(AF_INET6, SOCK_DGRAM, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin6_port);
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (fd >= 0) close(fd);
    }

    // Receives until `enough` holds or the time is up.
    template <class Pred>
    void drain_until(Pred enough, std::chrono::milliseconds d) {
        auto end = std::chrono::steady_clock::now() + d;
        for (auto now = std::chrono::steady_clock::now(); now < end && !enough(got);
             now = std::chrono::steady_clock::now()) {
            pollfd p{fd, POLLIN, 0};
            int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
            if (poll(&p, 1, ms) <= 0) continue;
            char buf[2048];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n > 0) got.push_back({std::chrono::steady_clock::now(), std::string(buf, size_t(n))});
        }
    }
};

// The OSC address: the datagram's first string.
std::string address_of(const std::string& d) { return d.substr(0, d.find('\0')); }

}  // namespace

TEST_F(Program, FiresCuesFromAWavFileAtTheRightSpacing) {
    // 8 s of 25 fps LTC from 01:00:00:00; the file loops, so only the first pass counts.
    ltcsig::Options o;
    o.fps = 25.0;
    o.start = tc::Tc{1, 0, 0, 0};
    o.count = 200;
    auto sig = ltcsig::encode(o);
    fs::path wav = dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));

    Receiver rx;
    model::Settings s;
    s.lang = "en";
    s.host = "127.0.0.1";
    s.port = rx.port;
    s.fps = model::FpsMode::Fps25;
    struct Want {
        const char* time;
        uint32_t column;
    } wants[] = {{"01:00:02:00", 1}, {"01:00:03:00", 2}, {"01:00:03:12", 3}};
    for (auto w : wants) {
        model::Cue c = model::Cue::defaults();
        c.time = w.time;
        c.column = w.column;
        s.cues.push_back(c);
    }
    fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(write_settings(file, s));

    Proc p = start({BRELLOX_BINARY, "--settings", file.string(), "--wav", wav.string(), "--listen"}, env, dir.path);
    ASSERT_GT(p.pid, 0);
    // Start-up time varies (a sanitiser build under load is slow), so wait for the cues, not a clock.
    auto columns_seen = [](const std::vector<Receiver::Datagram>& got) {
        size_t n = 0;
        for (auto& d : got) n += d.bytes.rfind("/composition/columns/", 0) == 0;
        return n;
    };
    rx.drain_until([&](auto& got) { return columns_seen(got) >= 3; }, 60s);
    rx.drain_until([](auto&) { return false; }, 300ms);  // whatever follows the last cue at once
    kill(p.pid, SIGTERM);
    auto status = wait_exit(p.pid, 20s);
    std::string err = read_all(p.err_fd);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << err;
    rx.drain_until([](auto&) { return false; }, 200ms);  // anything sent up to the end is queued

    // The column cues in order, each once, spaced as their timecodes are (within one frame).
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> columns;
    for (auto& d : rx.got) {
        std::string a = address_of(d.bytes);
        if (a.rfind("/composition/columns/", 0) == 0) columns.emplace_back(a, d.at);
    }
    ASSERT_EQ(columns.size(), 3u) << rx.got.size() << " datagrams";
    EXPECT_EQ(columns[0].first, "/composition/columns/1/connect");
    EXPECT_EQ(columns[1].first, "/composition/columns/2/connect");
    EXPECT_EQ(columns[2].first, "/composition/columns/3/connect");
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    EXPECT_NEAR(ms(columns[0].second, columns[1].second), 1000.0, 40.0);
    EXPECT_NEAR(ms(columns[1].second, columns[2].second), 480.0, 40.0);

    // The show log: header, summary, one "OSC" line per datagram, the closing line last.
    auto log = log_lines(dir.path / "logs");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("BRELLOX 0.6.5 · ", 0), 0u);
    EXPECT_EQ(text_of(log[1]).rfind("Project 未命名 · 3 cues · Arena 127.0.0.1:" + std::to_string(rx.port), 0), 0u)
        << log[1];
    size_t osc_lines = 0;
    for (auto& l : log) osc_lines += l.size() > 17 && l.substr(13, 4) == "OSC ";
    EXPECT_EQ(osc_lines, rx.got.size());
    EXPECT_EQ(text_of(log.back()), "── Exited normally ──");
    // The settings come back as they went in.
    auto text = fsutil::read_text(file);
    ASSERT_TRUE(text.ok());
    auto back = model_json::from_text<model::Settings>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->cues.size(), 3u);
}

// ---- Cues that name their deck, against a loopback Arena ----

#include "arena_fake.h"

TEST_F(Program, CuesNamingADeckFireOnTheDeckOfThatNameAndFollowARename) {
    // 8 s of 25 fps LTC from 01:00:00:00, played in a loop.
    ltcsig::Options o;
    o.fps = 25.0;
    o.start = tc::Tc{1, 0, 0, 0};
    o.count = 200;
    auto sig = ltcsig::encode(o);
    fs::path wav = dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));

    fake::WebServer web;
    fake::OscPort arena(fake::free_udp_port());
    ASSERT_TRUE(web.ok() && arena.ok());
    fake::Composition comp;
    comp.decks = {{"Main", false}, {"Intro", true}, {"Other", false}};
    web.set(comp);

    model::Settings s;
    s.lang = "en";
    s.host = "127.0.0.1";
    s.port = arena.port();
    s.fps = model::FpsMode::Fps25;
    s.opts.restPort = web.port();
    // The deck numbers in the file are wrong on purpose: the names decide.
    model::Cue intro = model::Cue::defaults();
    intro.time = "01:00:02:00";
    intro.column = 1;
    intro.deck = 7;
    intro.deckName = "Intro";
    model::Cue main = model::Cue::defaults();
    main.time = "01:00:04:00";
    main.column = 2;
    main.deck = 9;
    main.deckName = " Main ";
    s.cues = {intro, main};
    fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(write_settings(file, s));

    Proc p = start({BRELLOX_BINARY, "--settings", file.string(), "--wav", wav.string(), "--listen"}, env, dir.path);
    ASSERT_GT(p.pid, 0);
    // The deck selected last before the first connect of `column` at or after message `from`.
    auto deck_before = [&](const std::string& column, size_t from) -> std::optional<std::string> {
        auto got = arena.received();
        std::optional<std::string> deck;
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i].rfind("/composition/decks/", 0) == 0) deck = got[i];
            if (i >= from && got[i] == "/composition/columns/" + column + "/connect 1") return deck;
        }
        return std::nullopt;
    };
    auto wait_for = [](auto&& f, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (f()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return f();
    };
    auto logged = [&](const std::string& text) {
        for (auto& l : log_lines(dir.path / "logs"))
            if (text_of(l) == text) return true;
        return false;
    };

    ASSERT_TRUE(wait_for([&] { return deck_before("2", 0).has_value(); }, 60s)) << "no cue fired";
    EXPECT_EQ(deck_before("1", 0), "/composition/decks/2/select 1");
    EXPECT_EQ(deck_before("2", 0), "/composition/decks/1/select 1");
    EXPECT_TRUE(logged("Read 3 decks from Arena: 1 Main、2 Intro、3 Other"));

    // Renamed in Arena: the next read (30 s after the first, while listening) moves "Intro" to deck 3.
    comp.decks = {{"Main", false}, {"Old", true}, {"Intro", false}};
    web.set(comp);
    ASSERT_TRUE(wait_for([&] { return logged("Read 3 decks from Arena: 1 Main、2 Old、3 Intro"); }, 50s));
    size_t from = arena.received().size();
    ASSERT_TRUE(wait_for([&] { return deck_before("1", from).has_value(); }, 20s));
    EXPECT_EQ(deck_before("1", from), "/composition/decks/3/select 1");
    EXPECT_GE(web.requests(), 2);

    kill(p.pid, SIGTERM);
    auto status = wait_exit(p.pid, 20s);
    std::string err = read_all(p.err_fd);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << err;
    // Never the numbers written in the file.
    for (auto& m : arena.received()) {
        EXPECT_NE(m, "/composition/decks/7/select 1");
        EXPECT_NE(m, "/composition/decks/9/select 1");
    }
    // Names were known from the first cue on: no fallback to the numbers was logged.
    for (auto& l : log_lines(dir.path / "logs")) EXPECT_EQ(text_of(l).find("not loaded"), std::string::npos) << l;
}

// Further Arena machines named in the settings file get every datagram the main target gets, in the
// same order (an IPv6 literal with blanks around it too); an unticked one gets none. A custom loss
// line runs on every machine when the LTC in the WAV file stops.
TEST_F(Program, FurtherArenasGetTheSameDatagramsAndALossRunsTheCustomLine) {
    // 3 s of 25 fps LTC from 01:00:00:00, then 2 s without; the file loops.
    ltcsig::Options o;
    o.fps = 25.0;
    o.start = tc::Tc{1, 0, 0, 0};
    o.count = 75;
    auto sig = ltcsig::encode(o);
    sig.samples.resize(sig.samples.size() + 2 * 48000, 0.0f);
    fs::path wav = dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));

    Receiver main_arena, other_arena, unticked;
    Receiver v6_arena{Receiver::V6{}};
    model::Settings s;
    s.lang = "en";
    s.host = "127.0.0.1";
    s.port = main_arena.port;
    s.fps = model::FpsMode::Fps25;
    for (auto [time, column] : {std::pair{"01:00:01:00", 1u}, std::pair{"01:00:02:00", 2u}}) {
        model::Cue c = model::Cue::defaults();
        c.time = time;
        c.column = column;
        s.cues.push_back(c);
    }
    s.opts.extraTargets = {{true, "127.0.0.1", other_arena.port, "B"}, {false, "127.0.0.1", unticked.port, "off"}};
    if (v6_arena.port) s.opts.extraTargets.push_back({true, " ::1 ", v6_arena.port, "C"});
    s.opts.lossAction = model::LossAction::Custom;
    s.opts.onLossOsc = "/composition/layers/3/clips/1/connect 1";
    fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(write_settings(file, s));

    Proc p = start({BRELLOX_BINARY, "--settings", file.string(), "--wav", wav.string(), "--listen"}, env, dir.path);
    ASSERT_GT(p.pid, 0);
    const std::string loss_addr = "/composition/layers/3/clips/1/connect";
    auto lost = [&](const std::vector<Receiver::Datagram>& got) {
        for (auto& d : got)
            if (address_of(d.bytes) == loss_addr) return true;
        return false;
    };
    main_arena.drain_until(lost, 60s);
    kill(p.pid, SIGTERM);
    auto status = wait_exit(p.pid, 20s);
    std::string err = read_all(p.err_fd);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << err;
    for (Receiver* r : {&main_arena, &other_arena, &unticked, &v6_arena})
        if (r->port) r->drain_until([](auto&) { return false; }, 200ms);

    auto bytes = [](const Receiver& r) {
        std::vector<std::string> out;
        for (auto& d : r.got) out.push_back(d.bytes);
        return out;
    };
    ASSERT_TRUE(lost(main_arena.got)) << main_arena.got.size() << " datagrams";
    std::vector<std::string> addresses;
    for (auto& d : main_arena.got) addresses.push_back(address_of(d.bytes));
    auto has = [&](const std::string& a) { return std::find(addresses.begin(), addresses.end(), a) != addresses.end(); };
    EXPECT_TRUE(has("/composition/columns/1/connect"));
    EXPECT_TRUE(has("/composition/columns/2/connect"));
    const auto sent = bytes(main_arena);
    EXPECT_EQ(bytes(other_arena), sent);
    if (v6_arena.port) {
        EXPECT_EQ(bytes(v6_arena), sent);
    }
    EXPECT_TRUE(unticked.got.empty());
    auto want = osc::parse_line(s.opts.onLossOsc)->encode();
    EXPECT_NE(std::find(sent.begin(), sent.end(), std::string(want.begin(), want.end())), sent.end());
}

// ---- What the window shows ----

namespace {

// Pixel counts of a screen grab: exactly `rgb`, and reddish pixels (the live badge's text).
struct Grab {
    size_t exact = 0;
    size_t red = 0;
    std::string pixels;  // raw RGB, to see whether two grabs differ
};

Grab grab_screen(const std::string& display, uint32_t rgb) {
    Grab g;
    g.pixels = shell_out("DISPLAY=" + display + " import -window root -depth 8 rgb:- 2>/dev/null");
    for (size_t i = 0; i + 2 < g.pixels.size(); i += 3) {
        const unsigned r = static_cast<unsigned char>(g.pixels[i]), gr = static_cast<unsigned char>(g.pixels[i + 1]),
                       b = static_cast<unsigned char>(g.pixels[i + 2]);
        g.exact += ((r << 16) | (gr << 8) | b) == rgb;
        g.red += r >= 200 && gr <= 40 && b <= 40;
    }
    return g;
}

}  // namespace

// The program listening to a WAV file of libltc-made LTC: the big timecode in the live colour,
// running, and the live badge beside it.
TEST_F(Program, ListeningToAWavFileShowsTheRunningTimecodeLive) {
    ltcsig::Options o;
    o.fps = 25.0;
    o.start = tc::Tc{1, 0, 0, 0};
    o.count = 500;
    auto sig = ltcsig::encode(o);
    fs::path wav = dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));
    model::Settings s;
    s.lang = "en";
    s.port = 9;
    fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(write_settings(file, s));

    // Before listening nothing on the screen has the live colour.
    Proc idle = start({BRELLOX_BINARY, "--settings", file.string()}, env, dir.path);
    ASSERT_GT(idle.pid, 0);
    ASSERT_TRUE(window_up(x.display, 30s));
    std::this_thread::sleep_for(1s);
    Grab before = grab_screen(x.display, 0x00dfc2);
    kill(idle.pid, SIGTERM);
    ASSERT_TRUE(wait_exit(idle.pid, 20s).has_value());
    read_all(idle.err_fd);
    EXPECT_EQ(before.exact, 0u);
    EXPECT_EQ(before.red, 0u);
    for (int i = 0; i < 100 && window_exists(x.display); ++i) std::this_thread::sleep_for(20ms);

    Proc p = start({BRELLOX_BINARY, "--settings", file.string(), "--wav", wav.string(), "--listen"}, env, dir.path);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(window_up(x.display, 30s));
    // A timecode of 72 points covers thousands of pixels in #00dfc2; the badge's text is #ff0000.
    Grab first;
    for (int i = 0; i < 60; ++i) {
        first = grab_screen(x.display, 0x00dfc2);
        if (first.exact > 1500 && first.red > 10) break;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_GT(first.exact, 1500u);
    EXPECT_GT(first.red, 10u);
    EXPECT_EQ(first.pixels.size(), 1600u * 1000u * 3u);
    std::this_thread::sleep_for(600ms);
    Grab later = grab_screen(x.display, 0x00dfc2);
    EXPECT_GT(later.exact, 1500u);
    EXPECT_NE(first.pixels, later.pixels) << "the timecode does not run";

    kill(p.pid, SIGTERM);
    auto status = wait_exit(p.pid, 20s);
    std::string err = read_all(p.err_fd);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << err;
}
