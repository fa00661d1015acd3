#pragma once
// The deck cell of a play-column or play-clip cue: the deck by number, or by Arena's deck name
// when Arena's deck list is known. The label, its colour, the tooltip and the popup's entries are
// decided by the plain functions here; `deck_picker` draws them.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"

namespace ui {

inline constexpr float DECK_PICKER_WIDTH = 152;
inline constexpr float DECK_LABEL_ROOM = 34;  // the combo box's arrow and padding beside the label
inline constexpr float DECK_COMBO_INSET = 8;  // the combo box is this much narrower than the cell
inline constexpr float COMBO_PADDING = 8;     // left of the face's text
inline constexpr float COMBO_ARROW_ROOM = DECK_LABEL_ROOM - DECK_COMBO_INSET - COMBO_PADDING;  // right of it
inline constexpr uint32_t DECK_MIN = 1;
inline constexpr uint32_t DECK_MAX = 999;
inline constexpr float DECK_DRAG_SPEED = 0.05f;

// The name that counts: `deckName` without surrounding Unicode white space.
std::string_view trimmed_name(std::string_view deck_name);

// No choice by name is possible (no deck list, no name): the plain number field is drawn.
bool deck_number_field(std::string_view deck_name, const std::vector<arena::Deck>& decks);

// The first deck of the list with that name (exact, case-sensitive).
const arena::Deck* deck_named(std::string_view name, const std::vector<arena::Deck>& decks);

// The combo box's face: the text and its colour, and the hint line of its tooltip.
struct DeckLabel {
    std::string text;
    ImU32 colour;
};
DeckLabel deck_label(std::string_view deck_name, uint32_t deck, const std::vector<arena::Deck>& decks);
std::string deck_hint(std::string_view deck_name, uint32_t deck, const std::vector<arena::Deck>& decks);

// A popup entry: "{index} · {name}", or "(unnamed)" for a deck without a name.
std::string deck_entry(const arena::Deck& d);
bool deck_entry_selected(std::string_view deck_name, const arena::Deck& d);

// The label shortened to `max_width` (as `width` measures it): the last character dropped and "…"
// appended until it fits, "…" alone when nothing fits. None when it fits as it is.
std::optional<std::string> fit_label(std::string_view text, float max_width,
                                     const std::function<float(std::string_view)>& width);

// The look of a popup opened from a table row, for the scope: full strength and the theme's own
// field colours, whatever the row's opacity and style. Begin the popup inside the scope.
class PopupLook {
public:
    PopupLook();
    ~PopupLook();
    PopupLook(const PopupLook&) = delete;
    PopupLook& operator=(const PopupLook&) = delete;
};

// A combo box of the table's cells, for the scope: the face's text in `colour`, clipped before a
// small arrow at the right (a face of `width` − 26 fits), and while it is open its popup, in which
// the scope draws the entries.
class CellCombo {
public:
    CellCombo(const char* id, std::string_view face, ImU32 colour, float width);
    ~CellCombo();
    CellCombo(const CellCombo&) = delete;
    CellCombo& operator=(const CellCombo&) = delete;

    bool open() const { return open_; }
    bool face_hovered() const { return hovered_; }

private:
    std::optional<PopupLook> look_;
    bool open_ = false;
    bool hovered_ = false;
};

struct DeckPick {
    bool changed = false;  // `deck` or `name` changed this frame
    bool done = false;     // the edit is complete: the caller ends its undo merge window
    bool began = false;    // typing in a number field or a drag of it began this frame
    bool ended = false;    // and ended (after this frame's change)
};
// Draws the picker for one cue (its `id` makes the identity) at the cursor, `width` wide, editing
// `deck` and `name` in place. A drag of a number field is done when it stops, so one drag is one
// undo step. In the popup, Escape closes it, a number being typed going back to its value; Enter
// in its number field closes it too, and picks the number alone when the field changed it.
DeckPick deck_picker(std::string_view id, uint32_t& deck, std::string& name, const std::vector<arena::Deck>& decks,
                     float width);

}  // namespace ui
