// Reading and writing a settings document with 5,000 cues.
#include <benchmark/benchmark.h>

#include "json.h"
#include "model_json.h"

namespace {

// 5,000 cues with varied fields; the label's quote and tab and the deck name's non-ASCII bytes
// make the writer escape characters. For i = 0 the time is "01:10:10:0", as the frame is not
// zero-padded.
model::Settings big_settings() {
    model::Settings s;
    for (int i = 0; i < 5000; ++i) {
        model::Cue c = model::Cue::defaults();
        c.num = std::to_string(i + 1);
        c.time = "01:" + std::to_string(10 + i / 3600 % 50) + ":" + std::to_string(10 + i / 60 % 50) + ":" +
                 std::to_string(i % 25);
        c.action = i % 3 == 0 ? model::Action::Clip : model::Action::Column;
        c.deck = 1 + static_cast<uint32_t>(i % 4);
        c.deckName = "Deck \xe4\xb8\xbb";
        c.layer = 1 + static_cast<uint32_t>(i % 6);
        c.column = 1 + static_cast<uint32_t>(i % 40);
        c.label = "Song " + std::to_string(i) + " / \"verse\"\tchorus";
        c.ends = {{1, "01:00:00:10"}, {2, "01:00:05:00"}};
        // Fades from 0 to 2.9 s in steps of 0.1.
        c.fadeIn = 0.1f * static_cast<float>(i % 30);
        c.fadeOut = 1.5f;
        s.cues.push_back(std::move(c));
    }
    return s;
}

void BM_WriteSettings5000(benchmark::State& state) {
    model::Settings s = big_settings();
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = model_json::to_text(s);
        // bytes keeps the size of the last text written, reported as a counter.
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteSettings5000)->Unit(benchmark::kMillisecond);

void BM_ReadSettings5000(benchmark::State& state) {
    // The text is made once. This reads into Settings and BM_ParseValue5000 only parses the JSON,
    // so their difference is the cost of mapping values to the model.
    std::string text = *model_json::to_text(big_settings());
    for (auto _ : state) {
        auto s = model_json::from_text<model::Settings>(text);
        if (!s) state.SkipWithError(s.error().text.c_str());
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ReadSettings5000)->Unit(benchmark::kMillisecond);

void BM_ParseValue5000(benchmark::State& state) {
    std::string text = *model_json::to_text(big_settings());
    for (auto _ : state) {
        auto v = json::parse(text);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ParseValue5000)->Unit(benchmark::kMillisecond);

void BM_ShowHashText5000(benchmark::State& state) {
    model::Settings s = big_settings();
    for (auto _ : state) {
        // With false as the second argument, the text this benchmark's name ties to the show hash.
        auto text = model_json::to_text(s, false);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ShowHashText5000)->Unit(benchmark::kMillisecond);

}  // namespace
