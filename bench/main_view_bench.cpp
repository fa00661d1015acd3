// One frame of the main view with 5,000 cues in the show, drawn through the headless harness:
// the view alone (title row with the saved state, two lanes with their monitors, the input card,
// the log with 200 lines), and the record's whole frame around it. CPU time of the program's own
// work per frame; ImGui's frame start and end are outside the measure.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "app.h"
#include "fixtures.h"
#include "fsutil.h"
#include "model_json.h"
#include "ui_harness.h"

namespace fs = std::filesystem;

namespace {

struct Gui : platform::Gui {
    std::shared_ptr<platform::Waker> w = std::make_shared<platform::Waker>();
    std::shared_ptr<platform::Waker> waker() override { return w; }
    double input_time() const override { return 0; }
    void set_title(std::string_view) override {}
    void set_on_top(bool) override {}
    void set_min_size(float, float) override {}
    void close() override {}
};

struct SilentStream : audio::BackendStream {
    std::optional<std::string> play() override { return std::nullopt; }
    std::optional<std::string> pause() override { return std::nullopt; }
};

// Two inputs that open and stay silent.
struct Devices : audio::Backend {
    audio::Result<std::vector<audio::DeviceId>> devices() override { return std::vector<audio::DeviceId>{0, 1}; }
    std::optional<audio::DeviceId> default_input() override { return 0; }
    std::optional<std::string> name(audio::DeviceId id) override { return id ? "Desk" : "Built-in"; }
    bool has_input(audio::DeviceId) override { return true; }
    audio::Result<audio::InputConfig> default_input_config(audio::DeviceId) override {
        return audio::InputConfig{2, 48000, audio::SampleFormat::F32};
    }
    audio::Result<std::unique_ptr<audio::BackendStream>> build_input_stream(audio::DeviceId, const audio::InputConfig&,
                                                                            audio::DataFn, audio::ErrorFn) override {
        return std::unique_ptr<audio::BackendStream>(std::make_unique<SilentStream>());
    }
};

struct Rig {
    std::string home;
    Gui gui;
    Devices backend;
    std::optional<ui_test::Harness> h;
    std::unique_ptr<app::App> app;

    Rig() {
        home = fixtures::use_scratch_home("brellox-bench");

        model::Settings s;
        s.lang = "en";
        s.ltc2 = true;
        s.device2 = "Desk";
        s.fps = model::FpsMode::Fps25;
        s.opts.lookaheadFrames = 2;
        s.opts.extraTargets = {{true, "192.168.1.20", 7000, "Left"}};
        for (int i = 0; i < 5000; ++i) {
            model::Cue c = model::Cue::defaults();
            char t[16];
            std::snprintf(t, sizeof t, "%02d:%02d:%02d:%02d", 1 + i / 3600, i / 60 % 60, i % 60, i % 25);
            c.time = t;
            c.label = "Cue " + std::to_string(i);
            c.ltc = uint8_t(i % 2 ? 2 : 1);
            s.cues.push_back(std::move(c));
        }
        // A saved project: the title row compares the show's hash every frame.
        s.project = home + "/show.brlx";
        s.savedHash = app::show_hash(s);
        const std::string file = home + "/settings.json";
        (void)fsutil::write_file(file, *model_json::to_text(s));

        h.emplace(i18n::Lang::En, ImVec2(1240, 840));
        app::Args args;
        args.settings = file;
        args.listen = true;
        app = app::App::create(gui, std::move(args), &app::Clock::now, &backend);
        app->frame_count = 3;
        // The status a busy show has: both lanes live, two cues playing, a full log.
        worker::Handle fake;
        auto [tx, rx] = worker::channel<worker::Cmd>();
        fake.tx = std::move(tx);
        fake.shared = std::make_shared<worker::SharedBlock>();
        app->worker = std::move(fake);
        auto& st = app->worker.shared->data;
        st.lanes[0] = {tc::Tc{1, 0, 10, 3}, false, 25, 25, worker::LtcState::Live};
        st.lanes[1] = {tc::Tc{1, 0, 10, 4}, false, 25, 25, worker::LtcState::Live};
        st.playing = {app->settings.cues[600].id, app->settings.cues[601].id};
        for (int i = 0; i < 200; ++i) st.log.push_front({"12:00:00", "OSC /composition/columns/" + std::to_string(i) + "/connect", i % 7 == 0});
        rx_ = std::move(rx);
        for (int i = 0; i < 5; ++i) frame_main();  // the glyphs are in the atlas
    }
    ~Rig() {
        app.reset();
        h.reset();
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    // The main view inside the central panel; returns the view's own time.
    std::chrono::nanoseconds frame_main() {
        std::chrono::nanoseconds took{};
        const worker::Shared status = app->worker.shared->copy();
        h->frame_bare([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 16));
            ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            const auto t0 = std::chrono::steady_clock::now();
            app->ui_main(status, app->listening());
            took = std::chrono::steady_clock::now() - t0;
            ImGui::End();
        });
        return took;
    }
    std::chrono::nanoseconds frame_update() {
        std::chrono::nanoseconds took{};
        h->frame_bare([&] {
            const auto t0 = std::chrono::steady_clock::now();
            app->update(gui, h->input());
            took = std::chrono::steady_clock::now() - t0;
        });
        return took;
    }

    worker::Receiver<worker::Cmd> rx_;
};

void BM_MainViewFrame(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) state.SetIterationTime(std::chrono::duration<double>(rig.frame_main()).count());
    state.counters["cues"] = 5000;
}
BENCHMARK(BM_MainViewFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WholeUpdate(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) state.SetIterationTime(std::chrono::duration<double>(rig.frame_update()).count());
    state.counters["cues"] = 5000;
}
BENCHMARK(BM_WholeUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
