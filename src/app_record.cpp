// The record's construction, shut-down and runner hooks.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app.h"
#include "fsutil.h"
#include "logfile.h"
#include "quit_guard.h"
#include "settings_file.h"
#include "theme.h"

namespace app {

namespace {

// Printed in each log file's header line.
constexpr const char* VERSION = "0.6.5";

#if defined(__APPLE__)
// Chosen at compile time, so each build names one platform in the log header.
constexpr const char* OS_NAME = "macos";
#elif defined(_WIN32)
constexpr const char* OS_NAME = "windows";
#else
constexpr const char* OS_NAME = "linux";
#endif

// With no logs folder this writes nothing and posts nothing; a log file that cannot be started
// posts an error and skips the session header.
void write_session_start(App& app) {
    auto dir = app.logs_dir();
    if (!dir) return;
    auto started = logfile::start(*dir, 10, log_header(std::chrono::system_clock::now()));
    if (!started.path) {
        app.post_log(i18n::msg_log_file_open_failed(started.error), true);
        return;
    }
    const auto& s = app.settings;
    // Channels are stored from zero and logged from one: channel 0 shows as 1. The second channel
    // appears only when ltc2 is set.
    logfile::write("", i18n::msg_session_header(project::display_name(s.project), i18n::Num(s.cues.size()), s.host, s.port,
                                          model::rate(s.fps), i18n::Num(s.channel + 1),
                                          s.ltc2 ? std::optional<i18n::Num>(i18n::Num(s.channel2 + 1)) : std::nullopt,
                                          s.opts.deckDelayMs, s.opts.lookaheadFrames));
}

void post_project_state(App& app) {
    const auto& project = app.settings.project;
    if (!project) return;
    // The error_code form keeps a failed status call from throwing; it then counts as a missing
    // file, like a path that does not exist.
    std::error_code ec;
    auto st = std::filesystem::status(*project, ec);
    if (ec || !std::filesystem::exists(st)) {
        app.post_log(i18n::msg_project_file_missing(*project), true);
    } else if (app.project_dirty()) {
        app.post_log(i18n::pick("上次關閉時有未儲存的變更，已保留（尚未寫進專案檔）",
                                "Unsaved changes from last time were kept (not yet written to the project file)"),
                     false);
    }
}

}  // namespace

// Local time as year-month-day hours:minutes:seconds, 19 characters, which fit the 32-byte buffer;
// localtime_r is the POSIX call.
std::string log_header(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return std::string("BRELLOX ") + VERSION + " · " + OS_NAME + " · " + stamp;
}

// The steps run in order: settings are loaded before the worker is spawned, since the worker
// starts from a clone of their options. A worker that cannot start ends the process with status 1.
std::unique_ptr<App> App::create(platform::Gui& gui, Args args, ClockFn clock, audio::Backend* backend) {
    std::unique_ptr<App> app(new App());
    app->clock = std::move(clock);
    app->backend = backend ? backend : &audio::system_backend();
    app->ctx = gui.waker();
    app->gui = &gui;

    theme::apply();
    LoadedSettings loaded = load_settings_file(args.settings);
    app->settings = std::move(loaded.settings);
    app->settings_path = std::move(args.settings);

    // The wake callback holds its own copy of the waker, not the App.
    worker::Spawned spawned = worker::spawn(app->settings.opts.clone(), [w = app->ctx] { w->request_repaint(); });
    if (!spawned.handle) {
        // The worker's error already says what failed, in the interface language.
        std::fprintf(stderr, "%s\n", spawned.error.c_str());
        std::exit(1);
    }
    app->worker = std::move(*spawned.handle);
    // Taken before the saved language is applied below: if the two differ, the raw-input hook sees
    // a change on the first frame and installs the fonts for it.
    app->fonts_lang = i18n::current();

    // Both meters' hold times start from creation, so the meter hold counts from here.
    app->meter1 = std::make_shared<audio::Meter>();
    app->meter2 = std::make_shared<audio::Meter>();
    app->meter1_at = app->now();
    app->meter2_at = app->meter1_at;
    app->listen_started_at = app->now();
    app->wav_test = std::move(args.wav);

    i18n::set_lang(i18n::from_code(app->settings.lang));
    // The cues are sorted before the worker receives them.
    model::sort_cues(app->settings.cues);

    const auto& s = app->settings;
    app->worker.send(worker::Cmd::SetTarget{s.host, s.port});
    app->worker.send(worker::Cmd::SetOptions{s.opts.clone()});
    app->worker.send(worker::Cmd::SetCues{s.cues});
    app->worker.send(worker::Cmd::SetFps{model::rate(s.fps)});

    // Runs after the language is set, so the session header uses the saved language.
    write_session_start(*app);
    app->post_log(i18n::pick("就緒。在 Arena 的 Preferences → OSC 開啟 OSC Input（預設埠 7000）。",
                             "Ready. In Arena, enable OSC Input under Preferences → OSC (default port 7000)."),
                  false);
    if (loaded.note) app->post_log(*loaded.note, false);
    if (app->wav_test) app->post_log(i18n::msg_test_mode_file(*app->wav_test), false);
    post_project_state(*app);
    app->start_deck_fetch(false);

    if (app->settings.onTop) gui.set_on_top(true);
    app->min_size_sent = false;
    // The flags hold the record's state from the start, not only from the first frame on: a quit
    // request that arrives before it must meet the show lock too.
    quit_guard::LOCKED = app->settings.locked;
    quit_guard::DIRTY = app->project_dirty();
    quit_guard::install(app->ctx);
    menu::set_context(app->ctx);
    app->dialogs = platform::system_file_dialogs();
    app->opener = platform::system_folder_opener();
    app->processes = platform::system_processes();

    if (args.listen) {
        // In wav test mode no audio inputs are listed.
        if (!app->wav_test) app->devices = audio::list_inputs(*app->backend);
        app->start_listening();
    }
    return app;
}

App::~App() {
    // A settings change still waiting for its debounce is saved before shutdown.
    if (settings_dirty_at) save_settings();
    // The worker goes first: its last lines (free-play clips switched back, queued log lines) still
    // reach the show log, and the closing line stays the last one.
    worker.stop();
    // Runs after worker.stop, so the worker's last lines still reach the log file.
    logfile::finish();
    ltc1_source.reset();
    ltc2_source.reset();
    if (list_thread.joinable()) list_thread.join();
    wait_for_deck_reads();
    wait_for_live_scans();
}

// A dark grey at 8/255 (about 0.031) per channel, with alpha 180/255 (about 0.71).
std::array<float, 4> App::clear_color() const { return {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f}; }

// ---- Settings and the show ----

void App::save_settings() {
    // Cleared before the save, so a failed save is logged once and not tried again each frame
    // until the settings change again.
    settings_dirty_at.reset();
    auto saved = save_settings_file(settings, settings_path);
    if (!saved) post_log(i18n::msg_settings_save_failed(saved.error()), true);
}

// Beside a given settings file the logs go into a logs folder next to it; without one, into the
// data directory's logs folder. Either base missing gives no folder.
std::optional<std::filesystem::path> App::logs_dir() const {
    if (settings_path) {
        auto parent = fsutil::parent(*settings_path);
        if (!parent) return std::nullopt;
        return std::filesystem::path(fsutil::join(*parent, "logs"));
    }
    const auto& data = model::DATA_DIR.get();
    if (!data) return std::nullopt;
    return *data / "logs";
}

uint64_t App::show_hash() const {
    ShowHashMemo& m = show_hash_memo;
    const model::Settings& s = settings;
    // The memo is reused only while fps, port, host, opts and cues all match; any change there
    // rebuilds the Show and its hash. The memo is written from this const method.
    if (m.valid && m.show.fps == s.fps && m.show.port == s.port && m.show.host == s.host && m.show.opts == s.opts &&
        m.show.cues == s.cues)
        return m.hash;
    m.show = project::Show::from_settings(s);
    m.hash = m.show.hash();
    m.valid = true;
    return m.hash;
}

bool App::project_dirty() const {
    // Without a project nothing is dirty; a project with no saved hash always is.
    if (!settings.project) return false;
    return !settings.savedHash || *settings.savedHash != show_hash();
}

void App::auto_backup() {
    // With no cues nothing is written and backup_at keeps its old time.
    if (settings.cues.empty()) return;
    auto root = backups_root();
    // After a failed try the next one waits the full interval too, instead of one per frame.
    backup_at = now();
    if (!root) return;
    auto written = write_backup_file(*root, settings);
    if (!written) {
        post_log(i18n::msg_auto_backup_failed(written.error()), true);
        return;
    }
    // Set only after a successful write, so a failed backup is tried again once the interval has
    // passed.
    backup_hash = show_hash();
}

}  // namespace app
