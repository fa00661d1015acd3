#pragma once
// The deck-name strip above the cue table: what Arena's deck list is known to be, and a button to
// read it again. Decided here without drawing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model.h"

namespace ui {

inline constexpr float DECK_STRIP_TEXT_SIZE = 12.0f;  // status text and button
inline constexpr uint32_t DECK_STRIP_GREY = 0x8B92A1;
inline constexpr uint32_t DECK_STRIP_RED = 0xFF0000;  // a failed read while cues name decks

struct DeckStrip {
    std::string text;
    uint32_t rgb = DECK_STRIP_GREY;
    bool button_enabled = true;

    friend bool operator==(const DeckStrip&, const DeckStrip&) = default;
};

// At least one cue names its deck (a deck name not blank after trimming).
bool names_decks(const std::vector<model::Cue>& cues);

// `reading_asked`: a read runs that the operator asked for; `decks`: decks of the last good read;
// `error`: the last read's error, if it failed.
DeckStrip deck_strip(bool reading_asked, size_t decks, const std::optional<std::string>& error,
                     const std::vector<model::Cue>& cues);

// The button's text.
const char* deck_strip_button();

}  // namespace ui
