// Font installation per language (the first one of a run, which also finds the files and
// rasterises every glyph, and a later one, as switching back to a language), the atlas rebuild
// after new characters and after a change of zoom, and the memory the fonts take (resident set
// after installing, measured in a fresh process per language and scale). Scales are device pixels
// per point in percent: the zoom times the screen's framebuffer scale (200: a Retina screen).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "i18n.h"
#include "theme.h"
#include "ui_harness.h"

namespace {

// Resident set of this process in MB.
double rss_mb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024;
}

struct Context {
    explicit Context(i18n::Lang lang, float scale = 1) {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
        i18n::set_lang(lang);
    }
    ~Context() {
        ImGui::DestroyContext();
        i18n::set_lang(i18n::Lang::ZhHant);
    }
};

void report(benchmark::State& state, i18n::Lang lang) {
    auto stats = theme::atlas_stats();
    state.counters["atlas_w"] = stats.width;
    state.counters["atlas_h"] = stats.height;
    // The atlas as the renderer uploads it (four bytes a texel).
    state.counters["texture_mb"] = double(stats.width) * stats.height * 4 / (1 << 20);
    state.counters["glyphs"] = double(stats.glyphs);
    state.counters["bitmaps"] = double(stats.bitmaps);
    state.counters["fonts"] = double(stats.fonts);
    state.SetLabel(std::string(i18n::code(lang)) + " scale " + std::to_string(stats.scale).substr(0, 4));
}

// The Chinese, Japanese and Korean languages at the zooms of ordinary screens (0.75 is the least,
// 0.98 that of a 1600 × 1000 screen) and at zoom 1 on a Retina screen; every language at scale 1.
void cjk_scales(benchmark::internal::Benchmark* b) {
    for (int lang = 0; lang <= 5; ++lang) b->Args({lang, 100});
    for (int lang : {0, 2, 3, 4})
        for (int scale : {75, 98, 196, 200}) b->Args({lang, scale});
}

// The memory the fonts of a language take: installed in a fresh child process (forked before this
// process has loaded any font), its resident set read afterwards. Runs first.
void BM_FontsMemory(benchmark::State& state) {
    auto lang = static_cast<i18n::Lang>(state.range(0));
    const float scale = float(state.range(1)) / 100;
    const double before = rss_mb();
    double after = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            {
                Context ctx(lang, scale);
                theme::install_fonts();
                double mb = rss_mb();
                if (write(fds[1], &mb, sizeof mb) != sizeof mb) _exit(1);
            }
            _exit(0);
        }
        close(fds[1]);
        if (read(fds[0], &after, sizeof after) != sizeof after) state.SkipWithError("child");
        close(fds[0]);
        waitpid(pid, nullptr, 0);
    }
    state.counters["rss_mb"] = after;
    state.counters["fonts_mb"] = after - before;
    state.SetLabel(std::string(i18n::code(lang)) + " scale " + std::to_string(scale).substr(0, 4));
}
BENCHMARK(BM_FontsMemory)->Apply(cjk_scales)->Unit(benchmark::kMillisecond)->Iterations(1);

// As at start: nothing found or rasterised yet. Every seeded size gets the whole set of the
// language's texts.
void BM_InstallFontsFirst(benchmark::State& state) {
    auto lang = static_cast<i18n::Lang>(state.range(0));
    Context ctx(lang, float(state.range(1)) / 100);
    i18n::table(lang);  // the translation table is built once per run, not by the fonts
    for (auto _ : state) {
        state.PauseTiming();
        theme::reset_for_tests();
        state.ResumeTiming();
        theme::install_fonts();
    }
    report(state, lang);
}
BENCHMARK(BM_InstallFontsFirst)->Apply(cjk_scales)->Unit(benchmark::kMillisecond)->Iterations(3);

// Switching back to a language installed before in the run.
void BM_InstallFontsAgain(benchmark::State& state) {
    auto lang = static_cast<i18n::Lang>(state.range(0));
    Context ctx(lang);
    theme::reset_for_tests();
    theme::install_fonts();
    for (auto _ : state) theme::install_fonts();
    report(state, lang);
}
BENCHMARK(BM_InstallFontsAgain)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(5);

// A cue label with characters no fixed text holds: the frame before it shows rebuilds the atlas.
void BM_RebuildAfterNewCharacters(benchmark::State& state) {
    Context ctx(i18n::Lang::ZhHant);
    theme::reset_for_tests();
    theme::install_fonts();
    uint32_t next = 0x4e00;  // unseen ideographs, four per round as a typed word brings them
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i, ++next) {
            char buf[4] = {char(0xe0 | next >> 12), char(0x80 | (next >> 6 & 0x3f)), char(0x80 | (next & 0x3f)), 0};
            theme::note_text(buf);
        }
        benchmark::DoNotOptimize(theme::before_frame(ImGui::GetIO()));
    }
    report(state, i18n::Lang::ZhHant);
}
BENCHMARK(BM_RebuildAfterNewCharacters)->Unit(benchmark::kMillisecond)->Iterations(20);

// A window being resized: the zoom changes from frame to frame with every fixed text of the
// language on screen in body text (more than a window shows at once), and the atlas is made anew
// at each zoom before the frame (the bitmaps of what the last frame drew, at the new size). The
// time is the rebuild's; uploading the texture is the runner's and not in it. Arguments: the
// language, the zoom in percent (it alternates with one a hundredth away), the screen's
// framebuffer scale. The counters give the atlas it leaves.
void BM_RebuildAfterZoomChange(benchmark::State& state) {
    auto lang = static_cast<i18n::Lang>(state.range(0));
    const float base = float(state.range(1)) / 100, fb = float(state.range(2));
    const float other = base >= 1 ? base - 0.01f : base + 0.01f;
    const float row = 20;
    ui_test::Harness h(lang, ImVec2(1600, row * 470));
    const i18n::Table& table = i18n::table(lang);
    h.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImFont* font = theme::font(theme::Family::Proportional, theme::BODY_SIZE);
        float y = 0;
        for (const i18n::Key& k : i18n::registered_keys()) {
            const char* shown = lang == i18n::Lang::ZhHant ? k.zh : lang == i18n::Lang::En ? k.en : table.find(k.zh);
            if (!shown) shown = lang == i18n::Lang::ZhHans ? k.zh : k.en;
            dl->AddText(font, theme::BODY_SIZE, ImVec2(0, y), theme::TEXT, shown);
            y += row;
        }
    });
    float zoom = base;  // the first change goes to the other zoom
    h.zoom(zoom, fb);
    h.frames(1);
    int rebuilds = 0;
    for (auto _ : state) {
        zoom = zoom == base ? other : base;
        h.zoom(zoom, fb);
        const int before = theme::atlas_stats().rebuilds;
        h.frames(1);
        rebuilds += theme::atlas_stats().rebuilds - before;
        state.SetIterationTime(theme::atlas_stats().last_build_ms / 1000);
    }
    state.counters["rebuilds_per_change"] = double(rebuilds) / double(state.iterations());
    state.counters["redraws"] = h.redraws();
    report(state, lang);
}
BENCHMARK(BM_RebuildAfterZoomChange)
    ->ArgsProduct({{0, 2, 3, 4}, {75, 98, 100}, {1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
