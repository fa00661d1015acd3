/*
 * Turns the JSON that Arena's web server gives for a composition into decks, the composition's
 * name and its SMPTE-clocked clips, and decides which deck names a cue may keep. A body is parsed
 * once and the same root feeds decks_in, live_smpte_of and live_clips_in; the two clip readers
 * walk the layers and clips through for_each_clip, and every member is read through param, which
 * unwraps Arena's {"value": ...} form. name_map and cue_deck_name work on a deck list already
 * read, so they need no JSON.
 */
#include "arena.h"

#include <algorithm>

#include "i18n.h"
#include "json.h"
#include "tc.h"

namespace arena {

namespace {

const char* no_deck_list() {
    return i18n::pick("Arena 的回應裡沒有 deck 清單（decks）", "Arena response has no deck list (decks)");
}

std::string string_param(const json::Value& object, std::string_view key) {
    const json::Value* v = param(object, key);
    // A missing member or one that is not a string (a number, for instance) gives an empty string,
    // never an error.
    const std::string* s = v ? v->as_string() : nullptr;
    return s ? *s : std::string();
}

// Every clip object with its 1-based layer and slot, and its connection state ("Empty" when the
// clip does not say). Layers and clips keep their positions even where one is skipped.
template <class F>
void for_each_clip(const json::Value& root, F&& f) {
    const json::Value* layers = root.find("layers");
    if (!layers || !layers->is_array()) return;
    for (size_t li = 0; li < layers->size(); ++li) {
        // The layer's position still counts when its "clips" is missing, so the layers after it
        // keep their numbers.
        const json::Value* clips = layers->at(li)->find("clips");
        if (!clips || !clips->is_array()) continue;
        for (size_t ci = 0; ci < clips->size(); ++ci) {
            const json::Value& clip = *clips->at(ci);
            if (!clip.is_object()) continue;
            const json::Value* c = param(clip, "connected");
            const std::string* state = c ? c->as_string() : nullptr;
            // Numbers come from array positions plus one, so the third clip of the second layer is
            // (2, 3) even when earlier clips were skipped as non-objects.
            f(clip, static_cast<uint32_t>(li + 1), static_cast<uint32_t>(ci + 1),
              state ? std::string_view(*state) : std::string_view("Empty"));
        }
    }
}

std::vector<LiveClip> live_smpte_of(const json::Value& root) {
    std::vector<LiveClip> out;
    for_each_clip(root, [&](const json::Value& clip, uint32_t layer, uint32_t slot, std::string_view state) {
        // A clip without a "connected" member arrives here as "Empty" and is dropped like a clip
        // that says so.
        if (state == "Empty") return;
        const json::Value* t = param(clip, "transporttype");
        // Any transport that begins with "SMPTE" counts here, unlike live_clips_in, which takes
        // only "SMPTE 1" and "SMPTE 2".
        if (!t || !t->is_string() || !t->as_string()->starts_with("SMPTE")) return;
        out.push_back(LiveClip{string_param(clip, "name"), layer, slot});
    });
    return out;
}

// The root of a body that parses as JSON.
std::optional<json::Value> parsed(std::string_view body) {
    // The parser's error text is dropped; only the parsers that never fail use this.
    auto root = json::parse(body);
    if (!root) return std::nullopt;
    return std::move(*root);
}

}  // namespace

DecksResult decks_in(const json::Value& root) {
    const json::Value* list = root.find("decks");
    if (!list || !list->is_array()) return DecksResult::fail(no_deck_list());
    std::vector<Deck> out;
    out.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const json::Value& d = *list->at(i);
        Deck deck;
        // Names are trimmed here, so the maps and comparisons later see the trimmed form.
        deck.name = std::string(tc::trim_unicode(string_param(d, "name")));
        const json::Value* sel = param(d, "selected");
        // A missing member or one that is not a boolean reads as not selected.
        deck.selected = sel && sel->as_bool().value_or(false);
        // The number comes from the position in "decks", so a deck with no name still keeps its
        // place: the fourth entry is deck 4.
        deck.index = static_cast<uint32_t>(i + 1);
        out.push_back(std::move(deck));
    }
    return out;
}

const json::Value* param(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    // When the member is an object without "value", that object itself is returned, not nothing.
    if (v && v->is_object())
        if (const json::Value* inner = v->find("value")) return inner;
    return v;
}

DecksResult parse_decks(std::string_view body) {
    auto root = json::parse(body);
    if (!root) return DecksResult::fail(i18n::msg_arena_not_json(root.error().text));
    return decks_in(*root);
}

std::vector<LiveClip> parse_live_smpte(std::string_view body) {
    auto root = parsed(body);
    return root ? live_smpte_of(*root) : std::vector<LiveClip>{};
}

std::vector<LiveSmpte> parse_live_clips(std::string_view body) {
    auto root = parsed(body);
    return root ? live_clips_in(*root) : std::vector<LiveSmpte>{};
}

std::vector<LiveSmpte> live_clips_in(const json::Value& root) {
    std::vector<LiveSmpte> out;
    for_each_clip(root, [&](const json::Value& clip, uint32_t layer, uint32_t slot, std::string_view state) {
        if (state == "Empty") return;
        const json::Value* t = param(clip, "transporttype");
        const std::string* type = t ? t->as_string() : nullptr;
        // Only the exact strings count: "SMPTE 1" gives 1, "SMPTE 2" gives 2; "SMPTE 3", "SMPTE"
        // or no transport give 0 and the clip is left out.
        uint8_t input = !type ? 0 : *type == "SMPTE 1" ? 1 : *type == "SMPTE 2" ? 2 : 0;
        if (input == 0) return;
        LiveSmpte s;
        if (const json::Value* d = clip.pointer("/video/fileinfo/duration_ms")) {
            std::optional<double> ms = d->as_f64();
            // A length of zero, a negative length or a value that is not a number leaves
            // duration_ms unset.
            if (ms && *ms > 0) s.duration_ms = *ms;
        }
        s.name = string_param(clip, "name");
        s.layer = layer;
        s.clip = slot;
        s.input = input;
        out.push_back(std::move(s));
    });
    return out;
}

InfoResult parse_info(std::string_view body) {
    auto root = json::parse(body);
    if (!root) return InfoResult::fail(i18n::msg_arena_not_json(root.error().text));
    DecksResult decks = decks_in(*root);
    if (!decks) return InfoResult::fail(decks.error());
    // Decks and live clips come from the same root, so the body is parsed once; a missing name
    // gives an empty composition.
    return ArenaInfo{string_param(*root, "name"), std::move(*decks), live_smpte_of(*root)};
}

std::pair<DeckNameMap, std::vector<std::string>> name_map(const std::vector<Deck>& decks) {
    DeckNameMap map;
    std::vector<std::string> repeated;
    for (const auto& d : decks) {
        std::string name(tc::trim_unicode(d.name));
        // Nameless decks never enter the map or the repeated list.
        if (name.empty()) continue;
        // try_emplace keeps the first number: for decks A(1), B(2), A(3), A(4) the map is A→1,
        // B→2, and the find below puts "A" into repeated once.
        if (map.try_emplace(name, d.index).second) continue;
        if (std::find(repeated.begin(), repeated.end(), name) == repeated.end()) repeated.push_back(name);
    }
    return {std::move(map), std::move(repeated)};
}

std::string deck_name(const std::vector<Deck>& decks, uint32_t index) {
    // The first deck with that number wins; none gives an empty string.
    auto deck = std::find_if(decks.begin(), decks.end(), [&](const Deck& d) { return d.index == index; });
    return deck == decks.end() ? std::string() : deck->name;
}

std::string cue_deck_name(const std::vector<Deck>& decks, uint32_t index) {
    const std::string listed = deck_name(decks, index);
    const std::string_view name = tc::trim_unicode(listed);
    if (name.empty()) return {};
    // By name the engine selects the first deck of that name: a repeated name could pick another.
    const auto [map, repeated] = name_map(decks);
    auto it = map.find(name);
    // With decks A(1) and A(3), index 3 fails here because the map gives A→1.
    if (it == map.end() || it->second != index) return {};
    // Index 1 passes the map check but fails here, because "A" is repeated, so neither deck keeps
    // the name.
    if (std::find(repeated.begin(), repeated.end(), name) != repeated.end()) return {};
    return listed;
}

}  // namespace arena
