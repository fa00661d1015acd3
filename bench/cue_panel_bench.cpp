// One frame of the cue list panel with 5,000 cues: scrolled to the middle, while cues play, and
// under the show lock. Counts the heap allocations of a frame once the panel is steady (the first
// frames create ImGui's windows and the atlas's glyphs), with operator new replaced for this
// program.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "app.h"
#include "app_fakes.h"
#include "fixtures.h"
#include "fsutil.h"
#include "model_json.h"
#include "theme.h"

// The replacements below pair malloc with free; GCC cannot see that through the inlined callers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<uint64_t> ALLOCATIONS{0};

}  // namespace

void* operator new(std::size_t n) {
    ALLOCATIONS.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

using fakes::FakeGui;
using fakes::NoAudio;

// 5,000 cues of every kind, one per second, with long enough texts to leave the short-string room.
std::vector<model::Cue> big_show() {
    std::vector<model::Cue> cues;
    for (int i = 0; i < 5000; ++i) {
        model::Cue c = model::Cue::defaults();
        char t[32];
        std::snprintf(t, sizeof t, "%02d:%02d:%02d:%02d", i / 3600, i / 60 % 60, i % 60, i % 25);
        c.time = t;
        c.num = std::to_string(i + 1);
        c.label = "Second verse, the long version " + std::to_string(i);
        c.color = uint8_t(i % 9);
        c.column = uint32_t(i % 40 + 1);
        switch (i % 4) {
            case 0: c.ends = {{1, "02:00:00:00"}, {2, "02:00:10:00"}}; c.fadeIn = 1; break;
            case 1: c.action = model::Action::Clip; c.layer = 2; c.ends = {{2, "02:00:00:00"}}; c.fadeOut = 2.5f; break;
            case 2: c.action = model::Action::ClearLayer; break;
            default: c.deckName = "Main stage screens"; break;
        }
        cues.push_back(std::move(c));
    }
    return cues;
}

struct Rig {
    fs::path dir;
    FakeGui gui;
    NoAudio audio;
    std::unique_ptr<app::App> app;
    worker::Shared status;

    Rig() {
        dir = fixtures::use_scratch_home("brellox-bench");
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1240, 840);
        io.DeltaTime = 1.0f / 30;
        model::Settings s;
        s.lang = "en";
        s.ltc2 = true;
        s.cues = big_show();
        (void)fsutil::write_file(dir / "settings.json", *model_json::to_text(s));
        app::Args args;
        args.settings = (dir / "settings.json").string();
        app = app::App::create(gui, std::move(args), &app::Clock::now, &audio);
        app->decks = {{"Main stage screens", 1, true}, {"Side", 2, false}};
        // LTC 1 in the middle of the show; two cues there play.
        status.lanes[0].tc = tc::Tc{0, 41, 40, 0};
        status.lanes[0].fps = 25;
        status.lanes[0].state = worker::LtcState::Live;
        status.playing = {app->settings.cues[2500].id, app->settings.cues[2501].id};
        app->scroll_to = app->settings.cues[2500].id;
    }
    ~Rig() {
        app.reset();
        ImGui::DestroyContext();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        theme::before_frame(io);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        app->ui_cue_panel(status);
        ImGui::End();
        ImGui::Render();
    }
};

void run(benchmark::State& state, bool playing, bool locked) {
    Rig rig;
    if (!playing) rig.status.playing.clear();
    if (locked) rig.app->set_show_lock(true);
    for (int i = 0; i < 30; ++i) rig.frame();  // windows, glyphs, buffers and the scroll settle
    const uint64_t before = ALLOCATIONS.load();
    for (auto _ : state) rig.frame();
    const double per_frame = double(ALLOCATIONS.load() - before) / double(state.iterations());
    state.counters["allocs_per_frame"] = per_frame;
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}

void BM_PanelFrame_MiddlePlaying(benchmark::State& state) { run(state, true, false); }
void BM_PanelFrame_MiddleIdle(benchmark::State& state) { run(state, false, false); }
void BM_PanelFrame_MiddleLocked(benchmark::State& state) { run(state, true, true); }

BENCHMARK(BM_PanelFrame_MiddlePlaying)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelFrame_MiddleIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanelFrame_MiddleLocked)->Unit(benchmark::kMicrosecond);

}  // namespace
