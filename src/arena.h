#pragma once
// Arena's composition as its web server describes it: the decks, the composition's name and the
// clips clocked by SMPTE timecode, and the map from a deck's name to its number that cues use.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace json {
class Value;
}

namespace arena {

// One deck of Arena's composition, in Arena's order.
struct Deck {
    std::string name;    // trimmed; empty when Arena gives none
    uint32_t index = 0;  // 1-based position, the deck number of cues and OSC
    bool selected = false;

    friend bool operator==(const Deck&, const Deck&) = default;
};

// A connected clip whose transport is clocked by SMPTE timecode.
struct LiveClip {
    std::string name;
    uint32_t layer = 0;  // 1-based
    uint32_t clip = 0;   // 1-based slot, the same number as a column

    friend bool operator==(const LiveClip&, const LiveClip&) = default;
};

// A connected clip on "SMPTE 1" or "SMPTE 2", with its file's length when Arena reports one.
struct LiveSmpte {
    std::optional<double> duration_ms;  // only when greater than 0
    std::string name;
    uint32_t layer = 0;
    uint32_t clip = 0;
    uint8_t input = 0;  // 1 or 2

    friend bool operator==(const LiveSmpte&, const LiveSmpte&) = default;
};

// One read of the composition.
struct ArenaInfo {
    std::string composition;  // empty when Arena gives no name
    std::vector<Deck> decks;
    std::vector<LiveClip> live;

    friend bool operator==(const ArenaInfo&, const ArenaInfo&) = default;
};

// A read's result, or its error text in the current language.
using InfoResult = result::Result<ArenaInfo, std::string>;
using DecksResult = result::Result<std::vector<Deck>, std::string>;

// Deck name (trimmed, exact and case-sensitive) to Arena's 1-based deck number, the number that
// "/composition/decks/{}/select" takes. Empty means Arena's deck list has not been read yet.
using DeckNameMap = std::map<std::string, uint32_t, std::less<>>;

// Arena wraps most values as {"value": ...}: the member `key` of an object, unwrapped when it is an
// object with a "value" member. Nothing when `object` is not an object or has no such member.
const json::Value* param(const json::Value& object, std::string_view key);

// The "decks" array of a composition document. Errors: not JSON, no "decks" array.
DecksResult parse_decks(std::string_view body);
// Connected clips whose transport begins with "SMPTE", layer by layer. Never fails.
std::vector<LiveClip> parse_live_smpte(std::string_view body);
// Connected clips on "SMPTE 1" or "SMPTE 2" with their file lengths, layer by layer. Never fails.
std::vector<LiveSmpte> parse_live_clips(std::string_view body);
// Name, decks and connected SMPTE clips of one document, parsed once.
InfoResult parse_info(std::string_view body);
// The deck list and the SMPTE clips with lengths of a document already parsed.
DecksResult decks_in(const json::Value& root);
std::vector<LiveSmpte> live_clips_in(const json::Value& root);

// The map of the named decks (the first deck of a name wins) and the names given more than once,
// in the order they were first repeated.
std::pair<DeckNameMap, std::vector<std::string>> name_map(const std::vector<Deck>& decks);
// The name of the deck with number `index` as Arena lists it (the first such deck's); empty when
// there is none.
std::string deck_name(const std::vector<Deck>& decks, uint32_t index);
// The name a cue keeps for deck number `index`: the deck's name when the map leads that name back
// to this deck and no other deck has it; empty (the cue goes by number only) otherwise, and for a
// deck without a name or not in the list.
std::string cue_deck_name(const std::vector<Deck>& decks, uint32_t index);

}  // namespace arena
