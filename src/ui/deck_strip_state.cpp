/*
 * Works out the deck-name strip's text, colour and button state without drawing. `deck_strip`
 * takes the first case that holds: a read the operator asked for is running, no error and no
 * decks, decks were read, or the last read failed. The cues matter only in the failure case.
 */
#include "i18n.h"
#include "tc.h"
#include "ui/deck_strip.h"

namespace ui {

bool names_decks(const std::vector<model::Cue>& cues) {
    for (const auto& c : cues)
        if (!tc::trim_unicode(c.deckName).empty()) return true;
    return false;
}

DeckStrip deck_strip(bool reading_asked, size_t decks, const std::optional<std::string>& error,
                     const std::vector<model::Cue>& cues) {
    DeckStrip s;
    // While an asked-for read runs, the button is disabled, so a click cannot start another read.
    s.button_enabled = !reading_asked;
    if (reading_asked) {
        s.text = i18n::pick("正在讀取 Arena 的 deck 清單…", "Reading the deck list from Arena…");
    } else if (!error && decks == 0) {
        s.text = i18n::pick("Deck 名稱：還沒讀取", "Deck names: not read yet");
    } else if (!error) {
        s.text = i18n::msg_deck_names_read(static_cast<i18n::Num>(decks));
    } else {
        // The web client's unreachable text is long; the strip says what to check.
        std::string brief = error->find("Webserver") != std::string::npos
                                ? i18n::pick("連不到 Arena 的 Webserver（REST API 沒開？）",
                                             "Can't reach Arena's Webserver (REST API off?)")
                                : *error;
        s.text = i18n::msg_deck_names_status(brief);
        // Red only when some cue names a deck; with number-only cues, a failed read stays grey.
        if (names_decks(cues)) s.rgb = DECK_STRIP_RED;
    }
    return s;
}

const char* deck_strip_button() { return i18n::pick("讀取 Arena deck", "Read Arena decks"); }

}  // namespace ui
