// The application record without a window: construction order, the show log, listening,
// the frame's quit and save steps and the shut-down, against a fake GUI and a fake clock.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app.h"
#include "fixtures.h"
#include "fsutil.h"
#include "logfile.h"
#include "ltc_signal.h"
#include "model_json.h"
#include "quit_guard.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Keeps the data folder and caches out of the real home folder.
const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-app-home");
    return true;
}();

struct FakeGui : platform::Gui {
    std::shared_ptr<platform::Waker> w = std::make_shared<platform::Waker>();
    double time = 0;
    bool closed = false;
    std::optional<bool> on_top;

    std::shared_ptr<platform::Waker> waker() override { return w; }
    double input_time() const override { return time; }
    void set_title(std::string_view) override {}
    void set_on_top(bool on) override { on_top = on; }
    void set_min_size(float, float) override {}
    void close() override { closed = true; }
};

// A stream that never delivers a block.
struct SilentStream : audio::BackendStream {
    std::optional<std::string> play() override { return std::nullopt; }
    std::optional<std::string> pause() override { return std::nullopt; }
};

// One input device, "Fake In"; it opens only when `opens` is set.
struct FakeBackend : audio::Backend {
    bool opens = false;

    audio::Result<std::vector<audio::DeviceId>> devices() override { return std::vector<audio::DeviceId>{7}; }
    std::optional<audio::DeviceId> default_input() override { return 7; }
    std::optional<std::string> name(audio::DeviceId) override { return "Fake In"; }
    bool has_input(audio::DeviceId) override { return true; }
    audio::Result<audio::InputConfig> default_input_config(audio::DeviceId) override {
        return audio::InputConfig{2, 48000, audio::SampleFormat::F32};
    }
    audio::Result<std::unique_ptr<audio::BackendStream>> build_input_stream(audio::DeviceId,
                                                                            const audio::InputConfig&,
                                                                            audio::DataFn, audio::ErrorFn) override {
        if (opens) return std::unique_ptr<audio::BackendStream>(std::make_unique<SilentStream>());
        return std::string("device busy");
    }
};

using fixtures::TempDir;

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The text of a show-log line, after the time and the tag.
std::string text_of(const std::string& line) { return line.size() > 18 ? line.substr(18) : ""; }
std::string tag_of(const std::string& line) { return line.size() > 17 ? line.substr(13, 4) : ""; }

app::Args args(std::optional<std::string> wav, bool listen) {
    app::Args a;
    a.wav = std::move(wav);
    a.listen = listen;
    return a;
}

model::Cue cue_at(const char* time) {
    model::Cue c = model::Cue::defaults();
    c.time = time;
    return c;
}

class AppRecord : public ::testing::Test {
protected:
    void SetUp() override {
        quit_guard::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1240, 840);
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        settings_file = (dir.path / "settings.json").string();
    }
    void TearDown() override {
        app.reset();
        ImGui::DestroyContext();
        quit_guard::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
    }

    void write_settings(const model::Settings& s) {
        auto text = model_json::to_text(s);
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(fsutil::write_file(settings_file, *text).ok());
    }
    model::Settings read_settings() {
        auto text = fsutil::read_text(settings_file);
        EXPECT_TRUE(text.ok());
        auto s = model_json::from_text<model::Settings>(text ? *text : std::string());
        EXPECT_TRUE(s.ok());
        return s ? *s : model::Settings{};
    }
    void start(app::Args args) {
        args.settings = settings_file;
        app = app::App::create(gui, std::move(args), [this] { return clock; }, &backend);
    }
    void frame(platform::Frame f = {}) {
        ImGui::NewFrame();
        app->update(gui, f);
        ImGui::EndFrame();
    }
    // The one show log of the run.
    std::vector<std::string> show_log() {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir.path / "logs")) {
            EXPECT_TRUE(out.empty()) << "more than one log file";
            out = lines_of(e.path());
        }
        return out;
    }
    // Waits until the worker has put a line with `text` into the window's log.
    bool window_log_has(const std::string& text, bool error) {
        for (int i = 0; i < 300; ++i) {
            for (const auto& l : app->worker.shared->copy().log)
                if (l.text == text && l.error == error) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    TempDir dir;
    std::string settings_file;
    FakeGui gui;
    FakeBackend backend;
    app::Instant clock = app::Instant{} + 100s;
    std::unique_ptr<app::App> app;
};

}  // namespace

TEST_F(AppRecord, StartUpLinesAndClosingLineInOrder) {
    model::Settings s;
    s.lang = "en";
    s.fps = model::FpsMode::Fps25;
    s.cues = {cue_at("00:00:10:00"), cue_at("00:00:05:00")};
    s.ltc2 = true;
    s.channel2 = 1;
    s.opts.lookaheadFrames = 2;
    write_settings(s);

    start(args("/no/such/file.wav", false));
    EXPECT_EQ(i18n::current(), i18n::Lang::En);
    EXPECT_EQ(app->fonts_lang, i18n::Lang::ZhHant);  // the fonts follow on frame 1
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[0].time, "00:00:05:00");  // sorted
    app->post_log("last words", false);
    app.reset();

    auto log = show_log();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0].rfind("BRELLOX 0.6.5 · ", 0), 0u) << log[0];
    EXPECT_EQ(text_of(log[1]),
              "Project 未命名 · 2 cues · Arena 127.0.0.1:7000 · fps 25 · ch 1 · LTC 2 ch 2 · deck wait 60 ms · "
              "lookahead 2 fr");
    EXPECT_EQ(text_of(log[2]), "Ready. In Arena, enable OSC Input under Preferences → OSC (default port 7000).");
    EXPECT_EQ(text_of(log[3]), "Test mode: input from file /no/such/file.wav");
    // A line posted just before the shut-down still comes before the closing line, which is last.
    EXPECT_EQ(text_of(log[log.size() - 2]), "last words");
    EXPECT_EQ(text_of(log.back()), "── Exited normally ──");
}

TEST_F(AppRecord, ProjectMissingOrUnsavedAtStart) {
    model::Settings s;
    s.project = (dir.path / "gone.brlx").string();
    write_settings(s);
    start({});
    EXPECT_TRUE(window_log_has(i18n::msg_project_file_missing(*s.project), true));
    app.reset();
    auto log = show_log();
    bool tagged = false;
    for (auto& l : log) tagged |= text_of(l) == i18n::msg_project_file_missing(*s.project) && tag_of(l) == "ERR ";
    EXPECT_TRUE(tagged);

    // The file is there but the show was never saved into it.
    fs::remove_all(dir.path / "logs");
    ASSERT_TRUE(fsutil::write_file(*s.project, "{}").ok());
    start({});
    EXPECT_TRUE(app->project_dirty());
    EXPECT_TRUE(window_log_has("上次關閉時有未儲存的變更，已保留（尚未寫進專案檔）", false));
}

TEST_F(AppRecord, LogFolderThatCannotBeMadeIsReportedAndTheRunGoesOn) {
    ASSERT_TRUE(fsutil::write_file(dir.path / "logs", "in the way").ok());
    start({});
    EXPECT_TRUE(fs::is_regular_file(dir.path / "logs"));
    bool found = false;
    for (int i = 0; i < 300 && !found; ++i) {
        for (const auto& l : app->worker.shared->copy().log)
            found |= l.error && l.text.rfind("紀錄檔開不了（不影響觸發）：", 0) == 0;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(found);
}

TEST_F(AppRecord, SettingsSavedAfterTheDebounceAndAtExit) {
    write_settings({});
    start({});
    frame();
    app->settings.host = "10.1.2.3";
    app->mark_settings_changed();
    clock += 300ms;
    frame();
    EXPECT_EQ(read_settings().host, "127.0.0.1");  // not yet: exactly 0.3 s
    EXPECT_LE(*gui.w->deadline(), app::Clock::now() + 320ms);  // a frame is asked for meanwhile
    clock += 1ms;
    frame();
    EXPECT_EQ(read_settings().host, "10.1.2.3");
    EXPECT_FALSE(app->settings_dirty_at.has_value());

    // A change made just before the window closes is written by the shut-down.
    app->settings.port = 7123;
    app->mark_settings_changed();
    app.reset();
    EXPECT_EQ(read_settings().port, 7123);
}

TEST_F(AppRecord, QuitRequestsPassTheGuard) {
    write_settings({});
    start({});
    frame();
    // Under the show lock a system quit request is refused and the window stays.
    app->settings.locked = true;
    frame();
    EXPECT_TRUE(quit_guard::LOCKED.load());
    EXPECT_EQ(quit_guard::should_terminate(), quit_guard::Reply::TerminateCancel);
    frame();
    EXPECT_FALSE(quit_guard::QUIT_REQUESTED.load());
    EXPECT_FALSE(gui.closed);
    platform::Frame close;
    close.close_requested = true;
    frame(close);
    EXPECT_FALSE(gui.closed);
    // The show-lock dialog asks; answered, it closes.
    EXPECT_EQ(app->modal, app::Modal{app::Modal::ShowLockQuit{}});
    app->apply_modal_choice(app::ModalChoice::Close{});

    // Lock off, an untitled show with cues: the next request quits and confirms.
    app->settings.locked = false;
    app->settings.cues = {cue_at("00:00:01:00")};
    frame();
    EXPECT_FALSE(quit_guard::DIRTY.load());
    quit_guard::QUIT_REQUESTED = true;
    frame();
    EXPECT_TRUE(gui.closed);
    EXPECT_TRUE(quit_guard::QUIT_CONFIRMED.load());
}

TEST_F(AppRecord, FirstFramesAndTheInputList) {
    write_settings({});
    start({});
    auto due_now = [&] { return gui.w->take_due(app::Clock::now()); };
    frame();
    EXPECT_TRUE(due_now());
    frame();
    EXPECT_TRUE(due_now());
    frame();  // frame 3 lists the inputs in the background
    for (int i = 0; i < 300 && app->devices.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    ASSERT_EQ(app->devices.size(), 1u);
    EXPECT_EQ(app->devices[0].name, "Fake In");
    EXPECT_FALSE(app->devices_rx.has_value());
}

TEST_F(AppRecord, ListeningToAWavFile) {
    ltcsig::Options o;
    o.fps = 25.0;
    o.start = tc::Tc{1, 0, 0, 0};
    o.count = 100;
    auto sig = ltcsig::encode(o);
    std::string wav = (dir.path / "ltc.wav").string();
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));
    model::Settings s;
    s.lang = "en";
    s.ltc2 = true;
    s.channel2 = 0;
    s.device2 = "some other device";  // in test mode LTC 2 reads the file as well
    write_settings(s);

    start(args(wav, true));
    EXPECT_TRUE(app->listening());
    EXPECT_FALSE(app->ltc2_source.has_value());
    EXPECT_TRUE(app->devices.empty());  // no device list in test mode
    EXPECT_TRUE(window_log_has(
        "Listening: File: ltc.wav (48000 Hz, 1 channels, reading channel 1); LTC 2 on channel 1", false))
        << (app->worker.shared->copy().log.empty() ? "" : app->worker.shared->copy().log.front().text);
    // Decoded frames reach the meters.
    for (int i = 0; i < 300 && app->meter1->frames.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GT(app->meter1->frames.load(), 0u);

    // A restart keeps the last status for the hold and opens the input again.
    auto old_meter = app->meter1;
    app->restart_listening();
    EXPECT_TRUE(app->snap.has_value());
    EXPECT_NE(app->meter1, old_meter);
    EXPECT_TRUE(app->listening());

    app->stop_listening();
    EXPECT_FALSE(app->listening());
    EXPECT_TRUE(window_log_has("Stopped listening", false));
    app->restart_listening();  // not listening: nothing at all
    EXPECT_FALSE(app->listening());
}

TEST_F(AppRecord, AnInputThatCannotOpenLeavesListeningOff) {
    model::Settings s;
    s.lang = "en";
    write_settings(s);
    start(args(std::nullopt, true));
    EXPECT_FALSE(app->listening());
    ASSERT_EQ(app->devices.size(), 1u);  // listed before the start
    bool found = false;
    for (int i = 0; i < 300 && !found; ++i) {
        for (const auto& l : app->worker.shared->copy().log)
            found |= l.error && l.text.rfind("Could not open audio: ", 0) == 0;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(found);
}

TEST_F(AppRecord, ListeningWithOneOrTwoDeviceInputs) {
    model::Settings s;
    s.lang = "en";
    s.ltc2 = true;
    s.channel2 = 1;  // device and device2 both empty: one input, two lanes
    write_settings(s);
    backend.opens = true;
    start(args(std::nullopt, true));
    ASSERT_TRUE(app->listening());
    EXPECT_FALSE(app->ltc2_source.has_value());
    EXPECT_TRUE(
        window_log_has("Listening: Fake In (48000 Hz, 2 channels, reading channel 1); LTC 2 on channel 2", false));

    auto log_index = [&](const std::string& text) {
        auto log = app->worker.shared->copy().log;  // newest first
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].text == text) return int(i);
        return -1;
    };
    auto lanes_are = [&](worker::LtcState want) {
        for (int i = 0; i < 300; ++i) {
            auto lanes = app->worker.shared->copy().lanes;
            if (lanes[0].state == want && lanes[1].state == want) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };

    // LTC 2 on a device of its own that is gone: LTC 1 listens alone, the LTC 2 error comes first.
    app->settings.device2 = "Unplugged";
    app->restart_listening();
    EXPECT_TRUE(app->listening());
    EXPECT_FALSE(app->ltc2_source.has_value());
    std::string alone = "Listening: Fake In (48000 Hz, 2 channels, reading channel 1)";
    std::string ltc2_error = i18n::msg_ltc2_audio_open_failed(i18n::msg_input_device_not_found("Unplugged"));
    ASSERT_TRUE(window_log_has(alone, false));
    ASSERT_TRUE(window_log_has(ltc2_error, true));
    EXPECT_LT(log_index(alone), log_index(ltc2_error));

    // LTC 2 named by the device LTC 1 reads as the default: a second input of its own.
    app->settings.device2 = "Fake In";
    app->restart_listening();
    EXPECT_TRUE(app->ltc2_source.has_value());
    EXPECT_TRUE(window_log_has(alone + "; LTC 2: Fake In channel 2", false));
    EXPECT_TRUE(lanes_are(worker::LtcState::Waiting));

    // The input fails while listening: both closed, the worker told, listening off.
    backend.opens = false;
    app->start_listening();
    EXPECT_FALSE(app->listening());
    EXPECT_FALSE(app->ltc2_source.has_value());
    EXPECT_TRUE(lanes_are(worker::LtcState::Off));
    auto busy = i18n::msg_audio_open_failed(i18n::msg_audio_input_open_failed("device busy"));
    EXPECT_TRUE(window_log_has(busy, true));
}

namespace {

size_t files_under(const fs::path& p) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p, ec); it != fs::recursive_directory_iterator(); ++it)
        n += it->is_regular_file();
    return n;
}

}  // namespace

TEST_F(AppRecord, AutomaticBackupAfterSixtySecondsOfChange) {
    model::Settings s;
    s.cues = {cue_at("00:00:01:00")};
    write_settings(s);
    start({});
    frame();  // baseline
    EXPECT_TRUE(app->backup_at.has_value());
    clock += 10s;
    app->settings.cues.push_back(cue_at("00:00:02:00"));
    frame();
    clock += 40s;
    app->settings.cues.push_back(cue_at("00:00:03:00"));
    frame();
    EXPECT_EQ(files_under(dir.path / "backups"), 0u);
    clock += 11s;  // 61 s after the baseline
    frame();
    EXPECT_EQ(files_under(dir.path / "backups"), 1u);
    EXPECT_EQ(app->backup_hash, app->show_hash());
    clock += 120s;
    frame();  // unchanged since: no second backup
    EXPECT_EQ(files_under(dir.path / "backups"), 1u);
}

TEST_F(AppRecord, FailedBackupWaitsTheIntervalBeforeTheNextTry) {
    model::Settings s;
    s.lang = "en";
    s.cues = {cue_at("00:00:01:00")};
    write_settings(s);
    ASSERT_TRUE(fsutil::write_file(dir.path / "backups", "in the way").ok());
    start({});
    frame();
    app->settings.cues.push_back(cue_at("00:00:02:00"));
    auto failures = [&] {
        size_t n = 0;
        for (const auto& l : app->worker.shared->copy().log) n += l.error && l.text.rfind("Auto backup failed: ", 0) == 0;
        return n;
    };
    // The failure line goes to the worker through the record's channel: once a marker sent after
    // it is in the log, every line sent before is there too.
    int markers = 0;
    auto settle = [&] {
        std::string marker = "marker " + std::to_string(++markers);
        app->post_log(marker, false);
        EXPECT_TRUE(window_log_has(marker, false));
        return failures();
    };
    clock += 61s;
    frame();
    EXPECT_EQ(settle(), 1u);
    // Every frame of the next minute leaves it alone.
    for (int i = 0; i < 20; ++i) {
        clock += 2s;
        frame();
    }
    EXPECT_EQ(settle(), 1u);
    clock += 21s;
    frame();
    EXPECT_EQ(settle(), 2u);
}
