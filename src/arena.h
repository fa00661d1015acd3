#pragma once
// Arena's decks as the cue engines see them: the map from a deck's name to its number.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace arena {

// One deck of Arena's composition, in Arena's order.
struct Deck {
    std::string name;    // trimmed; empty when Arena gives none
    uint32_t index = 0;  // 1-based position, the deck number of cues and OSC
    bool selected = false;

    friend bool operator==(const Deck&, const Deck&) = default;
};

// Deck name (trimmed, exact and case-sensitive) to Arena's 1-based deck number, the number that
// "/composition/decks/{}/select" takes. Empty means Arena's deck list has not been read yet.
using DeckNameMap = std::map<std::string, uint32_t, std::less<>>;

// The map of the named decks (the first deck of a name wins) and the names given more than once,
// in the order they were first repeated.
std::pair<DeckNameMap, std::vector<std::string>> name_map(const std::vector<Deck>& decks);

}  // namespace arena
