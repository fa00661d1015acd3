#include "arena.h"

#include <algorithm>

#include "tc.h"

namespace arena {

std::pair<DeckNameMap, std::vector<std::string>> name_map(const std::vector<Deck>& decks) {
    DeckNameMap map;
    std::vector<std::string> repeated;
    for (const auto& d : decks) {
        std::string name(tc::trim_unicode(d.name));
        if (name.empty()) continue;
        if (map.try_emplace(name, d.index).second) continue;
        if (std::find(repeated.begin(), repeated.end(), name) == repeated.end()) repeated.push_back(name);
    }
    return {std::move(map), std::move(repeated)};
}

}  // namespace arena
