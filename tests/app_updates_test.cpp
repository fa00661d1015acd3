// The record's updates against a loopback update server: checks on their own thread (one at a
// time, none once an update is ready), the automatic check from the frame, the Install action with
// its refusals and failures, and what the host does with the update window's clicks.
#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app.h"
#include "fixtures.h"
#include "fsutil.h"
#include "loopback_http.h"
#include "model_json.h"
#include "quit_guard.h"
#include "ui/update_window.h"
#include "update_signing.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs once during static initialisation, before any test: it points the home directory at a
// scratch folder, clears the proxy variables and BRELLOX_UPDATE_TEST from the environment, and
// ignores SIGPIPE so that writing to a socket the other side has closed returns an error instead
// of ending the test process.
const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-updates-home");
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "BRELLOX_UPDATE_TEST"})
        unsetenv(v);
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Stands in for the window. `time` is what input_time reports, and the tests set it to move the
// launch-relative clock the automatic check looks at. The waker is shared across calls, and every
// window request is ignored.
struct FakeGui : platform::Gui {
    std::shared_ptr<platform::Waker> w = std::make_shared<platform::Waker>();
    double time = 0;
    std::shared_ptr<platform::Waker> waker() override { return w; }
    double input_time() const override { return time; }
    void set_title(std::string_view) override {}
    void set_on_top(bool) override {}
    void set_min_size(float, float) override {}
    void close() override {}
};

// One input device that opens and stays silent: enough to be listening.
struct SilentStream : audio::BackendStream {
    std::optional<std::string> play() override { return std::nullopt; }
    std::optional<std::string> pause() override { return std::nullopt; }
};
// Offers exactly one device, 7, as the default input: mono, 48000 Hz, float samples. The stream it
// builds never calls the data callback, so listening can start without any audio arriving.
struct OneInput : audio::Backend {
    audio::Result<std::vector<audio::DeviceId>> devices() override { return std::vector<audio::DeviceId>{7}; }
    std::optional<audio::DeviceId> default_input() override { return 7; }
    std::optional<std::string> name(audio::DeviceId) override { return "Fake In"; }
    bool has_input(audio::DeviceId) override { return true; }
    audio::Result<audio::InputConfig> default_input_config(audio::DeviceId) override {
        return audio::InputConfig{1, 48000, audio::SampleFormat::F32};
    }
    audio::Result<std::unique_ptr<audio::BackendStream>> build_input_stream(audio::DeviceId, const audio::InputConfig&,
                                                                            audio::DataFn, audio::ErrorFn) override {
        return std::unique_ptr<audio::BackendStream>(std::make_unique<SilentStream>());
    }
};

// Tools that behave as on a Mac with a good update: ditto puts a bundle of `version` into the
// unpack folder, codesign vouches for the team, plutil reads the version; nothing really runs.
struct MacTools final : platform::Processes {
    std::string version = "0.7.0";
    bool ditto_fails = false;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> detached;

    // Records every argv in `calls`, then answers by its first word. For ditto with at least five
    // arguments, it creates BRELLOX.app inside argv[4], the unpack folder. codesign -dv prints the
    // team that start() sets in install_env, and plutil prints `version`. Anything else, including
    // an empty argv, exits with 127.
    platform::Result<platform::RunResult> run(const std::vector<std::string>& argv, platform::Capture) override {
        calls.push_back(argv);
        if (argv.empty()) return platform::RunResult{127, ""};
        if (argv[0] == "ditto") {
            if (ditto_fails || argv.size() < 5) return platform::RunResult{1, ""};
            fs::create_directories(fs::path(argv[4]) / "BRELLOX.app");
            return platform::RunResult{0, ""};
        }
        if (argv[0] == "codesign")
            return platform::RunResult{0, argv.size() > 1 && argv[1] == "-dv" ? "TeamIdentifier=TEAM123456\n" : ""};
        if (argv[0] == "plutil") return platform::RunResult{0, version + "\n"};
        return platform::RunResult{127, ""};
    }
    // Keeps the argv so the tests can inspect the swap command or the opened page; nothing is
    // started.
    std::optional<std::string> start_detached(const std::vector<std::string>& argv) override {
        detached = argv;
        return std::nullopt;
    }
};

using Log = std::vector<worker::LogLine>;

class Updates : public ::testing::Test {
protected:
    // Each test gets a fresh ImGui context with no ini file. Building the font atlas here lets
    // frame() call NewFrame without a renderer. The updater's public key comes from the same key
    // pair that publish() signs manifests with.
    void SetUp() override {
        quit_guard::reset_for_tests();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1240, 840);
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        config.public_key = key.public_b64();
        config.http.read_timeout = 20s;  // roomy: a loaded machine can hold a loopback answer back
        ASSERT_TRUE(server.ok());
    }
    // Waits for any running check before the app is destroyed. The language is put back to ZhHant
    // because start() switches it to English for the next test.
    void TearDown() override {
        if (app) wait_idle();
        app.reset();
        ImGui::DestroyContext();
        quit_guard::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
    }

    // Writes the settings file with English and the fixture's auto_update flag, then builds the
    // app on it. The updater is swapped for one aimed at the loopback manifest, and the fake tools
    // are installed along with an executable path inside a scratch Applications bundle. One frame
    // and a settle() leave the startup log lines consumed before the test begins.
    void start(model::Settings s = {}, bool listen = false) {
        s.lang = "en";
        s.autoUpdate = auto_update;
        auto text = model_json::to_text(s);
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(fsutil::write_file(settings_file, *text).ok());
        app::Args args;
        args.settings = settings_file;
        args.listen = listen;
        // The clock lambda reads `clock` through `this` on each call, so a test that advances
        // `clock` moves the app's time too.
        app = app::App::create(gui, std::move(args), [this] { return clock; }, &audio);
        app->updater = updater::Updater(server.url("/dl/update.txt"), config);
        app->processes = tools;
        app->updater.install_env.exe = dir.path / "Applications/BRELLOX.app/Contents/MacOS/brellox";
        app->updater.install_env.team_id = "TEAM123456";
        app->updater.install_env.tools = {"ditto", "codesign", "plutil", "sh", "open"};
        // The bundle's MacOS folder has to exist on disk so the install's path checks see a real
        // installed app under the scratch folder.
        fs::create_directories(dir.path / "Applications/BRELLOX.app/Contents/MacOS");
        frame();
        settle();
    }
    // Runs one ImGui frame with an empty platform::Frame around the app's update, as the runner
    // would.
    void frame() {
        platform::Frame f;
        ImGui::NewFrame();
        app->update(gui, f);
        ImGui::EndFrame();
    }
    // Serves a manifest offering `version` with a file of `payload`.
    void publish(const std::string& version, const std::string& payload, loopback::Reply file = {}) {
        // The version is wrapped in quotes because it is spliced into the manifest's JSON as a
        // string. The asset's size and SHA-256 are computed from `payload`, so the download
        // verifies. The file reply keeps whatever pacing the caller set and only gets its body
        // replaced.
        signing::Fields f;
        f.version = "\"" + version + "\"";
        f.mac = signing::asset_json("BRELLOX-" + version + ".zip", payload.size(), signing::sha256_hex(payload));
        server.on("/dl/update.txt", loopback::body(key.sign(f.json())));
        file.body = payload;
        server.on("/dl/BRELLOX-" + version + ".zip", file);
    }
    // Counts the requests the loopback server logged for exactly this path. Comparing a bool to 0
    // or 1 adds it to the count.
    size_t requests_of(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }
    size_t manifest_requests() const { return requests_of("/dl/update.txt"); }
    // Waits until no check runs; the state it ended in.
    updater::State wait_idle() {
        // Polls for up to 2000 × 5 ms, which is 10 s.
        for (int i = 0; i < 2000 && app->updater.busy(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(app->updater.busy()) << "the check never ended";
        return app->updater.state();
    }
    // The log lines posted since the last call, oldest first.
    Log settle() {
        // Posts a unique marker and polls the worker's shared log, up to 500 × 5 ms, until the
        // marker appears. The code treats index 0 as newest, so the lines after the marker, up to
        // the previous marker, were posted before it. Inserting each at the front turns them
        // oldest first. For example, [mark 2, b, a, mark 1] gives [a, b].
        std::string marker = "-- mark " + std::to_string(++marks);
        app->post_log(marker, false);
        for (int i = 0; i < 500; ++i) {
            auto log = app->worker.shared->copy().log;
            for (size_t at = 0; at < log.size(); ++at) {
                if (log[at].text != marker) continue;
                Log out;
                for (size_t j = at + 1; j < log.size() && log[j].text.rfind("-- mark ", 0) != 0; ++j)
                    out.insert(out.begin(), log[j]);
                return out;
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the worker never showed " << marker;
        return {};
    }
    // A downloaded update, as a finished check leaves it.
    void make_ready() {
        // Writes the payload to a scratch file and sets Ready with a name, size and hash that
        // match it, as a finished check would leave it. The failure cases then tamper with the
        // file or the tools.
        const std::string payload = "zip bytes";
        fs::path file = dir.path / "BRELLOX-0.7.0.zip";
        ASSERT_TRUE(fsutil::write_file(file.string(), payload).ok());
        app->updater.set_state(
            updater::Ready{"0.7.0", file, updater::Asset{file.filename().string(), payload.size(), signing::sha256_hex(payload)}});
    }

    fixtures::TempDir dir{"brellox-updates"};
    std::string settings_file = (dir.path / "settings.json").string();
    FakeGui gui;
    OneInput audio;
    signing::KeyPair key;
    updater::Config config;
    loopback::Server server;
    // Shared with app->processes in start(). Tests reset the tools with *tools = ... so that the
    // app keeps seeing the same object.
    std::shared_ptr<MacTools> tools = std::make_shared<MacTools>();
    bool auto_update = false;
    // The clock starts 100 s past the epoch. It only moves when a test advances it.
    app::Instant clock = app::Instant{} + 100s;
    std::unique_ptr<app::App> app;
    // Counts the markers so that each one settle() posts is distinct from the last.
    int marks = 0;
};

}  // namespace

// ---- Checks ----

TEST_F(Updates, TwoQuickRequestsStartOneCheckAndAReadyUpdateStopsFurtherOnes) {
    // Pieces of 100 bytes every 20 ms make the 1000-byte file take about 200 ms. That keeps the
    // first check busy when the second request arrives.
    start();
    // A slow file, so the second request comes while the first check still runs.
    loopback::Reply slow;
    slow.piece = 100;
    slow.piece_delay = 20ms;
    publish("0.7.0", std::string(1000, 'x'), slow);
    app->start_update_check();
    EXPECT_TRUE(app->updater.busy());
    app->start_update_check();
    auto st = wait_idle();
    ASSERT_TRUE(std::holds_alternative<updater::Ready>(st));
    EXPECT_EQ(std::get<updater::Ready>(st).version, "0.7.0");
    // A single manifest fetch shows that the second request joined the running check instead of
    // starting another.
    EXPECT_EQ(manifest_requests(), 1u);

    // Ready is final: neither the menu nor the window's button nor the timer checks again.
    app->start_update_check();
    // This is the update window's Check button; like the menu's request, it is ignored once Ready
    // is reached.
    app->apply_update_report({.check = true});
    EXPECT_FALSE(app->updater.busy());
    EXPECT_EQ(app->updater.state(), st);
    EXPECT_EQ(manifest_requests(), 1u);
}

TEST_F(Updates, ACheckEndingJustAsAnotherIsAskedForIsNotFollowedByASecond) {
    start();
    // Nothing cached from an earlier test: this check downloads.
    std::error_code ec;
    // An emptied cache makes this check go through Downloading, which the wait below relies on.
    fs::remove_all(*updater::cache_dir(), ec);
    loopback::Reply slow;
    slow.piece = 100;
    slow.piece_delay = 20ms;
    publish("0.7.0", std::string(1000, 'x'), slow);
    app->start_update_check();
    for (int i = 0; i < 2000 && !std::holds_alternative<updater::Downloading>(app->updater.state()); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(std::holds_alternative<updater::Downloading>(app->updater.state()));
    // The running check ends right after the request has looked at the state.
    app->updater.after_state_read = [this] {
        for (int i = 0; i < 2000 && app->updater.busy(); ++i) std::this_thread::sleep_for(5ms);
    };
    app->start_update_check();
    app->updater.after_state_read = nullptr;
    auto st = wait_idle();
    ASSERT_TRUE(std::holds_alternative<updater::Ready>(st));
    EXPECT_EQ(manifest_requests(), 1u) << "a second check ran";
}

// A 1 MiB file in 64 KiB pieces 15 ms apart takes about 16 × 15 ms ≈ 240 ms. That is long enough
// for the 1 ms polling below to catch reports between 0 and the total.
TEST_F(Updates, ProgressReachesTheSharedStateAsTheFileArrives) {
    start();
    const std::string payload(1 << 20, 'p');
    loopback::Reply slow;
    slow.piece = 64 * 1024;
    slow.piece_delay = 15ms;
    publish("0.7.0", payload, slow);
    app->start_update_check();
    std::vector<updater::State> seen;
    // Records each distinct state while the check runs, so the sequence can be checked for
    // Checking first, byte counts that never go back, and Ready last.
    while (app->updater.busy()) {
        auto st = app->updater.state();
        if (seen.empty() || !(seen.back() == st)) seen.push_back(st);
        std::this_thread::sleep_for(1ms);
    }
    seen.push_back(app->updater.state());
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), updater::State{updater::Checking{}});
    bool partial = false;
    uint64_t last = 0;
    for (const auto& st : seen) {
        if (const auto* d = std::get_if<updater::Downloading>(&st)) {
            EXPECT_EQ(d->version, "0.7.0");
            EXPECT_EQ(d->total, payload.size());
            EXPECT_GE(d->done, last);
            last = d->done;
            partial |= d->done > 0 && d->done < d->total;
        }
    }
    EXPECT_TRUE(partial) << "a report in the middle of the download";
    EXPECT_TRUE(std::holds_alternative<updater::Ready>(seen.back()));
}

TEST_F(Updates, AFailedCheckKeepsTheLastManifestAndALaterCheckStartsAfresh) {
    start();
    // Publishing 0.6.5 produces UpToDate, as the next line expects, and leaves a manifest behind.
    publish("0.6.5", "same");
    app->start_update_check();
    EXPECT_EQ(wait_idle(), updater::State{updater::UpToDate{}});
    ASSERT_TRUE(app->updater.manifest().has_value());

    // A 404 fails the check but keeps the previously fetched manifest; the next publish shows that
    // a later check is not blocked by the failure.
    server.on("/dl/update.txt", loopback::body("gone", 404));
    app->start_update_check();
    EXPECT_EQ(wait_idle(), updater::State{updater::Failed{"伺服器回應 404"}});
    ASSERT_TRUE(app->updater.manifest().has_value());
    EXPECT_EQ(app->updater.manifest()->version, "0.6.5");

    publish("0.7.0", "new");
    app->start_update_check();
    EXPECT_TRUE(std::holds_alternative<updater::Ready>(wait_idle()));
}

TEST_F(Updates, TheFrameChecksOnItsOwnOnlyWhenAutomaticUpdatesAreOn) {
    publish("0.6.5", "same");
    start();
    // Six seconds since launch would be due, but automatic updates are off, so nothing is fetched.
    gui.time = 6;
    frame();
    EXPECT_FALSE(app->last_update_check.has_value());
    EXPECT_EQ(manifest_requests(), 0u);
    app.reset();

    auto_update = true;
    gui.time = 0;
    start();
    app->update_note = "an older refusal";
    // At 5 s nothing starts, because more than 5 s must have passed; at 5.1 s the check starts. It
    // records the clock and clears the old note.
    gui.time = 5;
    frame();
    EXPECT_EQ(manifest_requests(), 0u);  // not yet
    gui.time = 5.1;
    frame();
    EXPECT_EQ(app->last_update_check, clock);
    EXPECT_FALSE(app->update_note.has_value());
    EXPECT_EQ(wait_idle(), updater::State{updater::UpToDate{}});
    EXPECT_EQ(manifest_requests(), 1u);
    // Twelve hours later the next one.
    clock += 12h;
    frame();
    EXPECT_EQ(manifest_requests(), 1u);
    clock += 1s;
    frame();
    wait_idle();
    EXPECT_EQ(manifest_requests(), 2u);
}

// ---- Installing ----

TEST_F(Updates, InstallIsRefusedUnderTheShowLockAndWhileListening) {
    // The settings turn the show lock on from the start.
    model::Settings s;
    s.locked = true;
    start(s);
    // Nothing downloaded: nothing happens.
    app->run_action(app::PendingAction::InstallUpdate{});
    EXPECT_FALSE(app->show_update);
    EXPECT_FALSE(app->update_note.has_value());

    make_ready();
    app->run_action(app::PendingAction::InstallUpdate{});
    EXPECT_TRUE(app->show_update);
    EXPECT_EQ(app->update_note, "Can't update while the show lock is on. Release the lock first.");
    // Through the guard the lock opens the show-lock dialog instead.
    app->update_note.reset();
    // request_action goes through the quit guard. Under the lock it opens the show-lock dialog
    // instead of refusing with a note.
    app->request_action(app::PendingAction::InstallUpdate{});
    EXPECT_EQ(app->modal, app::Modal{app::Modal::ShowLockQuit{}});
    app->modal.reset();

    // With the lock released, listening on the fake input becomes the remaining reason to refuse.
    app->set_show_lock(false);
    app->start_listening();
    ASSERT_TRUE(app->listening());
    settle();
    app->request_action(app::PendingAction::InstallUpdate{});
    EXPECT_EQ(app->update_note, "Can't update while listening. Click “Stop listening” first.");
    EXPECT_TRUE(tools->calls.empty());
    EXPECT_TRUE(settle().empty()) << "a refusal is not logged";
    EXPECT_FALSE(app->close_now);
    // A refused install stays on offer.
    EXPECT_TRUE(std::holds_alternative<updater::Ready>(app->updater.state()));
}

TEST_F(Updates, AFailedInstallIsLoggedAndShownAndTheProgramKeepsRunning) {
    struct Case {
        const char* what;
        std::function<void(app::App&, MacTools&)> setup;
        std::string text;
    } cases[] = {
        {"not a bundle", [](app::App& a, MacTools&) { a.updater.install_env.exe.reset(); },
         "This copy can't update itself (it isn't an installed app). Please download the new version from the website."},
        {"on a volume",
         [](app::App& a, MacTools&) { a.updater.install_env.exe = "/Volumes/B/BRELLOX.app/Contents/MacOS/brellox"; },
         "Move BRELLOX into the Applications folder and open it from there, then update."},
        {"folder not writable",
         [](app::App& a, MacTools&) { a.updater.install_env.exe = "/proc/1/BRELLOX.app/Contents/MacOS/brellox"; },
         "No permission to write to /proc/1. Please download and install the new version from the website."},
        {"download changed in the cache",
         [](app::App& a, MacTools&) {
             auto ready = std::get<updater::Ready>(a.updater.state());
             ASSERT_TRUE(fsutil::write_file(ready.path.string(), "zip byteZ").ok());
         },
         "Update failed: 下載的檔案驗證不符(可能沒下載完整)"},
        {"unpacking fails", [](app::App&, MacTools& t) { t.ditto_fails = true; }, "Update failed: 解壓縮失敗"},
    };
    start();
    for (const auto& c : cases) {
        // Each case may change install_env, so it is saved here and restored at the end of the
        // loop. The tools are reset in place and a fresh Ready is set each time.
        auto env = app->updater.install_env;
        *tools = MacTools{};
        make_ready();
        // The cache case keeps the length at 9 bytes and changes one byte, so only the hash check
        // can catch it.
        c.setup(*app, *tools);
        app->show_update = false;
        app->request_action(app::PendingAction::InstallUpdate{});
        Log log = settle();
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].text, c.text);
        EXPECT_TRUE(log[0].error) << c.what;
        EXPECT_EQ(app->update_note, c.text);
        EXPECT_TRUE(app->show_update) << c.what;
        EXPECT_FALSE(app->close_now) << c.what;
        EXPECT_FALSE(quit_guard::QUIT_CONFIRMED.load()) << c.what;
        // No longer on offer: the next check may run, and the window says why the update failed.
        EXPECT_EQ(app->updater.state(), updater::State{updater::Idle{}}) << c.what;
        auto view = ui::update_view(app->updater.state(), app->updater.manifest(), std::nullopt, app->updater.busy(),
                                    app->update_note);
        EXPECT_TRUE(view.check_enabled) << c.what;
        EXPECT_EQ(view.note, c.text) << c.what;
        app->updater.install_env = env;
    }
}

TEST_F(Updates, AfterAFailedInstallTheNextCheckDownloadsAgainAndInstalls) {
    // Automatic updates are on, so the later frame can start a check by itself.
    auto_update = true;
    start();
    const std::string payload(3000, 'z');
    publish("0.7.0", payload);
    app->request_update_check();
    auto st = wait_idle();
    ASSERT_TRUE(std::holds_alternative<updater::Ready>(st));
    const fs::path cached = std::get<updater::Ready>(st).path;
    const std::string file = "/dl/BRELLOX-0.7.0.zip";
    EXPECT_EQ(requests_of(file), 1u);

    // Something changed the downloaded file before the install.
    ASSERT_TRUE(fsutil::write_file(cached.string(), "not the update").ok());
    app->apply_update_report({.install = true});
    EXPECT_EQ(settle().size(), 1u);
    EXPECT_FALSE(app->close_now);
    EXPECT_TRUE(tools->calls.empty()) << "nothing unpacked";

    // The automatic check runs again when it is due, and fetches the file afresh.
    clock += 12h + 1s;
    frame();
    EXPECT_EQ(app->last_update_check, clock);
    st = wait_idle();
    ASSERT_TRUE(std::holds_alternative<updater::Ready>(st));
    EXPECT_EQ(requests_of(file), 2u);
    EXPECT_EQ(fixtures::slurp(cached), payload);

    // This time the install goes through.
    app->apply_update_report({.install = true});
    EXPECT_TRUE(app->close_now);
    EXPECT_FALSE(tools->detached.empty());
}

// With a clean Ready and no unsaved show, the guard lets the install straight through. It logs
// once, clears the note, confirms the quit and hands the swap to a detached sh.
TEST_F(Updates, AGoodInstallStartsTheSwapAndClosesTheProgram) {
    start();
    make_ready();
    // The window's install click goes through the guard; an untitled show never asks.
    app->update_note = "an older refusal";
    app->apply_update_report({.install = true});
    Log log = settle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "Installing version 0.7.0; BRELLOX will reopen when done");
    EXPECT_FALSE(log[0].error);
    EXPECT_FALSE(app->update_note.has_value());
    EXPECT_TRUE(app->close_now);
    EXPECT_TRUE(app->close_allowed);
    EXPECT_TRUE(quit_guard::QUIT_CONFIRMED.load());
    ASSERT_GE(tools->detached.size(), 8u);
    EXPECT_EQ(tools->detached[0], "sh");
    // The bundle path passed to the swap command is the scratch Applications bundle derived from
    // install_env.exe.
    EXPECT_EQ(tools->detached[5], (dir.path / "Applications/BRELLOX.app").string());
}

// ---- The window's clicks ----

TEST_F(Updates, TheHostActsOnTheWindowsClicks) {
    model::Settings s;
    start(s);
    publish("0.6.5", "same");
    app->show_update = true;
    app->update_note = "a refusal";

    // An hour on, the window's Check click starts a check at the current clock and clears the
    // refusal note.
    clock += 1h;
    app->apply_update_report({.check = true});
    EXPECT_EQ(app->last_update_check, clock);
    EXPECT_FALSE(app->update_note.has_value());
    EXPECT_EQ(wait_idle(), updater::State{updater::UpToDate{}});

    // The website click starts the platform's open tool on the download page, and nothing else.
    app->apply_update_report({.website = true});
    ASSERT_EQ(tools->detached.size(), 2u);
    EXPECT_EQ(tools->detached[0], platform::system_tools().open);
    EXPECT_EQ(tools->detached[1], updater::DOWNLOAD_PAGE_URL);

    app->update_note = "a refusal";
    // Closing the window hides it and drops the note, so a refusal is not shown again on the next
    // opening.
    app->apply_update_report({.closed = true});
    EXPECT_FALSE(app->show_update);
    EXPECT_FALSE(app->update_note.has_value());
}
