// Reading and planning a generated Arena composition of 10,000 clips (4 decks, 10 layers, 250
// columns), with the peak of heap memory the work holds beside the file's size.
// Goals: under 50 ms, and a peak of at most 4 times the file size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "avc.h"
#include "avc_gen.h"

// Every heap block counted by its usable size, so the benchmark can read the peak it caused.
namespace heap {
std::atomic<size_t> now{0};
std::atomic<size_t> peak{0};

// Blocks come from malloc or aligned_alloc, and each is counted by its usable size, which can be
// larger than n. aligned_alloc needs a size that is a multiple of the alignment, so n is rounded
// up: n = 10 with align = 64 asks for 64. malloc(0) may return null, so zero becomes 1 byte and a
// null result always means failure, which throws std::bad_alloc like the standard operator new.
void* take(size_t n, size_t align = 0) {
    void* p = align ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    // fetch_add returns the total before this block, so adding the block's size again gives the
    // new total.
    size_t cur = now.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t top = peak.load();
    // Raises peak only while cur is above it; a failed compare_exchange_weak reloads top, so the
    // loop ends once peak is at least cur.
    while (cur > top && !peak.compare_exchange_weak(top, cur)) {
    }
    return p;
}
// The usable size is read before free, because it cannot be asked of a freed block; it equals what
// take added for the same pointer, so now returns to its old value.
void give(void* p) {
    if (!p) return;
    now.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
}  // namespace heap

// Every replaceable form goes through heap, so allocations made inside avc, the generator and the
// benchmark library all count toward now and peak.
void* operator new(size_t n) { return heap::take(n); }
void* operator new[](size_t n) { return heap::take(n); }
void* operator new(size_t n, std::align_val_t a) { return heap::take(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return heap::take(n, static_cast<size_t>(a)); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return heap::take(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// The sized and aligned forms ignore their extra arguments; the size to subtract comes from the
// block itself.
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, size_t) noexcept { heap::give(p); }
void operator delete[](void* p, size_t) noexcept { heap::give(p); }
void operator delete(void* p, std::align_val_t) noexcept { heap::give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { heap::give(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { heap::give(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { heap::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::give(p); }

namespace {

// Generated on the first call only, since a function-local static is initialised once; the process
// id in the name keeps parallel runs apart, and the atexit handler deletes the file at exit.
const std::filesystem::path& composition_file() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / ("brellox-avc-bench-" + std::to_string(::getpid()) + ".avc");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before anyone reads its size.
        std::ofstream(p, std::ios::binary) << avc_gen::big_composition(4, 10, 250);
        std::atexit([] { std::filesystem::remove(composition_file()); });
        return p;
    }();
    return path;
}

// Every deck planned with all its columns ticked and turned into cues, as the import window would.
size_t plan_all(const std::vector<avc::SmpteClip>& clips) {
    size_t cues = 0;
    std::vector<model::Cue> listed;
    // Clips are grouped into runs of consecutive equal deck; a column is added only when it
    // differs from the one before, so columns 1, 1, 2 give {1, 2}.
    for (size_t begin = 0; begin < clips.size();) {
        size_t end = begin;
        std::vector<uint32_t> columns;
        while (end < clips.size() && clips[end].deck == clips[begin].deck) {
            if (columns.empty() || columns.back() != clips[end].column) columns.push_back(clips[end].column);
            ++end;
        }
        std::span<const avc::SmpteClip> deck(clips.data() + begin, end - begin);
        auto plan = avc::plan(deck, columns, {25, true});
        // listed holds the cues of earlier decks, so each deck's first number and colour follow on
        // from them.
        auto made = avc::cues_from_plan(plan, avc::first_cue_number(listed), avc::batch_colour(listed), 25,
                                        clips[begin].deck, "Deck", listed);
        cues += made.size();
        listed.insert(listed.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
        begin = end;
    }
    return cues;
}

void BM_ReadAndPlan10000(benchmark::State& state) {
    const auto& path = composition_file();
    double file_bytes = static_cast<double>(std::filesystem::file_size(path));
    size_t clips = 0, cues = 0, worst = 0;
    for (auto _ : state) {
        // base is what the heap held before the iteration; resetting peak to it makes peak - base
        // the extra memory this read and plan needed, and worst keeps the largest over all
        // iterations.
        size_t base = heap::now.load();
        heap::peak.store(base);
        auto r = avc::read(path);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        clips = r->size();
        cues = plan_all(*r);
        worst = std::max(worst, heap::peak.load() - base);
        benchmark::DoNotOptimize(r);
    }
    state.counters["file_MB"] = file_bytes / 1e6;
    state.counters["clips"] = static_cast<double>(clips);
    state.counters["cues"] = static_cast<double>(cues);
    state.counters["peak_MB"] = static_cast<double>(worst) / 1e6;
    state.counters["peak_per_file"] = static_cast<double>(worst) / file_bytes;
    // The counters are set first, so a run over the 4× goal still reports its numbers.
    if (static_cast<double>(worst) > 4 * file_bytes) state.SkipWithError("peak memory above 4x the file size");
}
BENCHMARK(BM_ReadAndPlan10000)->Unit(benchmark::kMillisecond);

void BM_ParseOnly10000(benchmark::State& state) {
    std::string text = avc_gen::big_composition(4, 10, 250);
    for (auto _ : state) benchmark::DoNotOptimize(avc::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnly10000)->Unit(benchmark::kMillisecond);

void BM_PlanOnly10000(benchmark::State& state) {
    // Parsed once outside the loop, so only planning is timed.
    auto clips = avc::parse(avc_gen::big_composition(4, 10, 250));
    for (auto _ : state) benchmark::DoNotOptimize(plan_all(clips));
}
BENCHMARK(BM_PlanOnly10000)->Unit(benchmark::kMillisecond);

}  // namespace
