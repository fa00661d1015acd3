// Arena composition files: the reader on any text, then the cues planned from what it read,
// every column of each deck ticked.
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "avc.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<avc::SmpteClip> clips = avc::parse(fuzz::text(data, size));
    // std::tuple compares lexicographically, so this key orders clips by deck, then column, then
    // layer; the check below needs only non-decreasing order, so equal keys may sit side by side.
    auto key = [](const avc::SmpteClip& c) { return std::tuple(c.deck, c.column, c.layer); };
    for (size_t i = 0; i < clips.size(); ++i) {
        fuzz::check(clips[i].input == 1 || clips[i].input == 2, "the LTC input is 1 or 2");
        if (i > 0) fuzz::check(key(clips[i - 1]) <= key(clips[i]), "clips sorted by deck, column, layer");
    }
    std::set<uint32_t> decks;
    for (const auto& c : clips) decks.insert(c.deck);
    // Each deck is planned from its own clips only, and each batch is planned in both PlanOptions
    // modes at 25 fps.
    for (uint32_t deck : decks) {
        std::vector<avc::SmpteClip> own;
        std::vector<uint32_t> columns;
        for (const auto& c : clips) {
            if (c.deck != deck) continue;
            own.push_back(c);
            columns.push_back(c.column);
        }
        for (bool whole : {false, true}) {
            auto planned = avc::plan(own, columns, avc::PlanOptions{25, whole});
            auto cues = avc::cues_from_plan(planned, 1, 1, 25, deck, "Deck", {});
            fuzz::check(cues.size() == planned.size(), "one cue per planned cue");
            std::set<std::string> ids;
            for (const auto& cue : cues) ids.insert(cue.id);
            // A duplicate id would collapse in the set and make its size smaller than the cue
            // count.
            fuzz::check(ids.size() == cues.size(), "ids unique within a batch");
            for (const auto& cue : cues) (void)avc::layer_ends_for_cue(own, cue, 25);
        }
    }
    return 0;
}
