// The live scan's steps after the network: the clips the composition document names, Arena's
// answers to their queries, and the cues planned from the clips measured. The input is the
// document, a NUL, then answers of 9 bytes each: the query's index, then a little-endian double.
#include <cstring>
#include <string>
#include <vector>

#include "arena.h"
#include "arena_scan.h"
#include "avc.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view all = fuzz::text(data, size);
    size_t nul = all.find('\0');
    std::string_view body = all.substr(0, nul);
    std::string_view answers = nul == std::string_view::npos ? std::string_view{} : all.substr(nul + 1);

    std::vector<arena::LiveSmpte> clips = arena::parse_live_clips(body);
    arena::QueryTable table;
    for (const auto& c : clips)
        for (auto& a : arena::query_addresses(c.layer, c.clip)) table.add(a);
    const auto& entries = table.entries();
    for (size_t i = 0; i + 9 <= answers.size() && !entries.empty(); i += 9) {
        double v;
        std::memcpy(&v, answers.data() + i + 1, sizeof v);
        // An out or in reply may come back one component longer.
        std::string address = entries[static_cast<uint8_t>(answers[i]) % entries.size()].address;
        if (static_cast<uint8_t>(answers[i]) & 0x80) address += address.ends_with("/out") ? "/out" : "/in";
        table.answer(address, v);
    }
    arena::LiveScan scan = arena::measure(clips, table, 1);
    fuzz::check(scan.clips.size() + scan.skipped.size() == clips.size(), "each clip measured or skipped");
    std::vector<uint32_t> columns;
    for (const auto& c : scan.clips) columns.push_back(c.column);
    auto planned = avc::plan(scan.clips, columns, avc::PlanOptions{30, false});
    auto cues = avc::cues_from_plan(planned, 1, 1, 30, 1, "Deck", {});
    for (const auto& cue : cues) (void)avc::layer_ends_for_cue(scan.clips, cue, 30);
    return 0;
}
