// Cost of one engine tick over a long show, the timecode in the middle of the cue list.
#include <benchmark/benchmark.h>

#include "engine.h"

namespace {

struct NullSink : engine::Sink {
    uint64_t lines = 0, msgs = 0;
    void log(std::string) override { ++lines; }
    void send(osc::Msg, uint32_t) override { ++msgs; }
};

constexpr uint32_t FPS = 25;
constexpr int CUES = 10000;

tc::Tc at_second(uint64_t s, uint32_t frame = 0) {
    return tc::Tc{static_cast<uint32_t>(s / 3600), static_cast<uint32_t>(s / 60 % 60), static_cast<uint32_t>(s % 60),
                  frame};
}

// One cue every 2 s from 01:00:00: a column with three layer ends every 8th cue, a clear-all
// every 500th, clips on layers 1-4 otherwise (every 5th held, every 3rd with an end and a fade).
// With `clips_only`, every cue is a held clip: the longest scan of the due cues.
std::vector<model::Cue> show(bool clips_only) {
    std::vector<model::Cue> cues;
    for (int i = 0; i < CUES; ++i) {
        model::Cue c;
        c.id = "cue-" + std::to_string(i);
        c.label = "Cue " + std::to_string(i);
        uint64_t s = 3600 + 2 * static_cast<uint64_t>(i);
        c.time = at_second(s).to_string();
        c.layer = 1 + i % 4;
        c.column = 1 + i % 16;
        c.deck = 1 + i / 1000;
        if (clips_only) {
            c.action = model::Action::Clip;
            c.hold = true;
        } else if (i % 500 == 0) {
            c.action = model::Action::Clear;
        } else if (i % 8 == 0) {
            c.action = model::Action::Column;
            for (uint32_t l = 1; l <= 3; ++l) c.ends.push_back({l, at_second(s + 10 + l).to_string()});
        } else {
            c.action = model::Action::Clip;
            c.hold = i % 5 == 0;
            if (i % 3 == 0) {
                c.ends.push_back({c.layer, at_second(s + 5).to_string()});
                c.fadeIn = 0.5f;
                c.fadeOut = 1.0f;
            }
        }
        cues.push_back(std::move(c));
    }
    return cues;
}

engine::Engine middle_engine(bool clips_only, NullSink& sink, tc::Tc& mid) {
    engine::Engine e({});
    e.fps = FPS;
    e.set_cues(show(clips_only));
    // Between cues 5499 and 5500: the last clear-all is 499 cues back, the most held clips to keep.
    mid = at_second(3600 + 2 * 5499 + 1, 7);
    e.reset_due_fades(0, sink);
    e.tick(mid, sink);  // the state up to here is applied once
    return e;
}

// The steady case: the picture is rebuilt and found unchanged.
void BM_TickSteady(benchmark::State& state) {
    NullSink sink;
    tc::Tc mid;
    auto e = middle_engine(state.range(0) != 0, sink, mid);
    uint64_t now = 1000;
    for (auto _ : state) {
        e.reset_due_fades(now += 40, sink);
        e.tick(mid, sink);
    }
    state.counters["due_cues"] = 5500;
}
BENCHMARK(BM_TickSteady)->Arg(0)->Arg(1)->ArgName("clips_only")->Unit(benchmark::kMicrosecond);

// Running timecode: one frame per tick through a minute of the show (cues fire every 50 frames),
// then back to the middle, which re-fires the state once per 1500 ticks.
void BM_TickRunning(benchmark::State& state) {
    NullSink sink;
    tc::Tc mid;
    auto e = middle_engine(false, sink, mid);
    tc::Tc t = mid;
    uint64_t now = 1000;
    int n = 0;
    for (auto _ : state) {
        e.reset_due_fades(now += 40, sink);
        e.tick(t, sink);
        if (++n == 1500) {
            n = 0;
            t = mid;
        } else {
            t = t.shift(1, FPS, false);
        }
    }
    state.counters["msgs_per_tick"] = benchmark::Counter(static_cast<double>(sink.msgs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickRunning)->Unit(benchmark::kMicrosecond);

// A jump: the whole state at the middle is fired from a forgotten position.
void BM_TickAfterReset(benchmark::State& state) {
    NullSink sink;
    tc::Tc mid;
    auto e = middle_engine(false, sink, mid);
    uint64_t now = 1000;
    for (auto _ : state) {
        e.reset_position();
        e.reset_due_fades(now += 40, sink);
        e.tick(mid, sink);
    }
}
BENCHMARK(BM_TickAfterReset)->Unit(benchmark::kMicrosecond);

void BM_SetCues(benchmark::State& state) {
    auto cues = show(false);
    engine::Engine e({});
    for (auto _ : state) e.set_cues(cues);
}
BENCHMARK(BM_SetCues)->Unit(benchmark::kMillisecond);

}  // namespace
