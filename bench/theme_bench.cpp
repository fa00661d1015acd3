// Font installation per language (the first one of a run, which also finds the files and
// rasterises every glyph, and a later one, as switching back to a language), the atlas rebuild
// after new characters, and the memory the fonts take (resident set after installing, measured in
// a fresh process per language).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "i18n.h"
#include "theme.h"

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
    explicit Context(i18n::Lang lang) {
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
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
    state.counters["glyphs"] = double(stats.glyphs);
    state.SetLabel(i18n::code(lang));
}

// The memory the fonts of a language take: installed in a fresh child process (forked before this
// process has loaded any font), its resident set read afterwards. Runs first.
void BM_FontsMemory(benchmark::State& state) {
    auto lang = static_cast<i18n::Lang>(state.range(0));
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
                Context ctx(lang);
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
    state.SetLabel(i18n::code(lang));
}
BENCHMARK(BM_FontsMemory)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

// As at start: nothing found or rasterised yet.
void BM_InstallFontsFirst(benchmark::State& state) {
    auto lang = static_cast<i18n::Lang>(state.range(0));
    Context ctx(lang);
    i18n::table(lang);  // the translation table is built once per run, not by the fonts
    for (auto _ : state) {
        state.PauseTiming();
        theme::reset_for_tests();
        state.ResumeTiming();
        theme::install_fonts();
    }
    report(state, lang);
}
BENCHMARK(BM_InstallFontsFirst)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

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

}  // namespace
