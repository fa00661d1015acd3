// Decoding 10 minutes of 48 kHz, 25 fps LTC: our decoder bank beside libltc's decoder on
// the same float samples, in blocks of 10 ms as a capture callback sees them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "audio.h"
#include "ltc_signal.h"

namespace {

// 480 samples are 10 ms at 48 kHz.
constexpr size_t BLOCK = 480;

// Built once and shared by every benchmark: 10 × 60 × 25 = 15,000 frames from 10:00:00:00, about
// 28.8 million samples.
const ltcsig::Signal& signal() {
    static const ltcsig::Signal s = [] {
        ltcsig::Options o;
        o.rate = 48000.0;
        o.fps = 25.0;
        o.count = 10 * 60 * 25;
        o.start = tc::Tc{10, 0, 0, 0};
        return ltcsig::encode(o);
    }();
    return s;
}

// A new bank for each call, so every iteration starts from an empty decoder state; frames are
// counted in the callback. The last block is shorter when the length is not a multiple of BLOCK.
size_t decode_ours(const std::vector<float>& x) {
    size_t frames = 0;
    audio::DecoderBank bank({audio::Lane{nullptr, 0, 0}}, [&](const ltc::Frame&) { ++frames; }, 25.0);
    for (size_t i = 0; i < x.size(); i += BLOCK) {
        bank.process(std::span<const float>(x.data() + i, std::min(BLOCK, x.size() - i)), 1);
    }
    return frames;
}

size_t decode_libltc(std::vector<float>& x) {
    size_t frames = 0;
    // 48000 / 25 = 1,920 samples per frame, with a queue of 32 decoded frames.
    LTCDecoder* d = ltc_decoder_create(48000 / 25, 32);
    LTCFrameExt f;
    for (size_t i = 0; i < x.size(); i += BLOCK) {
        size_t n = std::min(BLOCK, x.size() - i);
        // The sample index is passed as the position of the block in the stream.
        ltc_decoder_write_float(d, x.data() + i, n, static_cast<ltc_off_t>(i));
        while (ltc_decoder_read(d, &f)) ++frames;
    }
    ltc_decoder_free(d);
    return frames;
}

void BM_Ours(benchmark::State& state) {
    const auto& x = signal().samples;
    size_t frames = 0;
    for (auto _ : state) benchmark::DoNotOptimize(frames = decode_ours(x));
    state.counters["frames"] = double(frames);
    // 600 seconds of audio per iteration, counted as a rate: how many times faster than real time
    // the decoding runs.
    state.counters["audio_x"] = benchmark::Counter(600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Libltc(benchmark::State& state) {
    // decode_libltc takes a non-const vector, so one copy is made here, outside the timed loop.
    auto x = signal().samples;
    size_t frames = 0;
    for (auto _ : state) benchmark::DoNotOptimize(frames = decode_libltc(x));
    state.counters["frames"] = double(frames);
    state.counters["audio_x"] = benchmark::Counter(600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Both in turn on the same samples in each iteration: the ratio of our time to libltc's.
void BM_Ratio(benchmark::State& state) {
    // Both decoders run on the same samples in each iteration, so a slow patch of the machine
    // weighs on both; a ratio above 1 means ours took longer.
    auto x = signal().samples;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decode_ours(x));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decode_libltc(x));
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["libltc_ms"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libltc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond);
