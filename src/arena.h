#pragma once
// Arena's decks as the cue engines see them: the map from a deck's name to its number.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace arena {

// Deck name (trimmed, exact and case-sensitive) to Arena's 1-based deck number, the number that
// "/composition/decks/{}/select" takes. Empty means Arena's deck list has not been read yet.
using DeckNameMap = std::map<std::string, uint32_t, std::less<>>;

}  // namespace arena
