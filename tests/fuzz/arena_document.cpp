// Arena's composition document as its web server sends it, through every reader of it.
#include "arena.h"
#include "arena_web.h"
#include "fuzz.h"

// Feeds one body to every composition-document reader in turn; a broken property aborts through
// fuzz::check, so libFuzzer keeps the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body = fuzz::text(data, size);
    for (const auto& c : arena::parse_playing_smpte(body))
        fuzz::check(c.layer >= 1 && c.clip >= 1 && (c.input == 1 || c.input == 2), "positions and inputs in range");
    for (const auto& c : arena::parse_live_clips(body)) {
        fuzz::check(c.layer >= 1 && c.clip >= 1 && (c.input == 1 || c.input == 2), "positions and inputs in range");
        fuzz::check(!c.duration_ms || *c.duration_ms > 0, "a length only when positive");
    }
    (void)arena::parse_live_smpte(body);
    auto decks = arena::parse_decks(body);
    auto info = arena::parse_info(body);
    // parse_decks and parse_info must fail on the same bodies, and on success parse_info's decks
    // must equal the standalone list, so the two readers cannot drift apart.
    fuzz::check(decks.ok() == info.ok(), "the deck list and the whole read agree on failure");
    if (decks) {
        fuzz::check(*decks == info->decks, "the same decks either way");
        (void)arena::name_map(*decks);
    }
    return 0;
}
