#pragma once
// What the three modal dialogs (unsaved changes, show lock on quit, delete cue) show and answer,
// decided without a window; the bodies that draw them are App::ui_*_modal.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "theme.h"

namespace ui {

// The keys of this frame the dialogs answer to, from the runner's key queue.
struct DialogKeys {
    bool enter = false;
    bool escape = false;
};
// Takes the presses of Return (either key) and Escape out of `keys`.
DialogKeys take_dialog_keys(std::vector<platform::KeyEvent>& keys);

// The width of a dialog's body, in points.
float dialog_width(const app::Modal& modal);

// ---- Buttons ----

enum class DialogButton : uint8_t { Plain, Main, Danger };
struct ButtonLook {
    ImU32 label;
    std::optional<ImU32> fill;  // none: the theme's button fill (and its hover and press states)
};
ButtonLook button_look(DialogButton kind);
inline const ImVec2 DIALOG_BUTTON_MIN{96, 34};
inline constexpr float DIALOG_BUTTON_GAP = 8;
inline constexpr float DIALOG_BUTTON_RADIUS = 8;
inline constexpr float DIALOG_BUTTON_TEXT = 14;

// ---- The framed box ----

inline constexpr ImU32 BOX_FILL = theme::PANEL;
inline constexpr ImU32 BOX_OUTLINE = theme::SEPARATOR;
inline const ImVec2 BOX_MARGIN{14, 10};
inline constexpr float BOX_RADIUS = 10;

// ---- Unsaved changes ----

struct UnsavedTexts {
    const char* explanation;
    const char* discard;  // the button that goes on without saving
};
// Quitting (or installing an update) keeps the changes in the settings: "Not now"; the others lose
// them from view and back them up first: "Don't save".
UnsavedTexts unsaved_texts(const app::PendingAction& action);

// ---- Delete cue ----

struct CueSummary {
    std::optional<ImU32> dot;
    std::string number;  // "#" and the trimmed number; empty for none
    std::string time;
    const char* action;
    std::string note;  // empty: no second line
};
CueSummary cue_summary(const model::Cue& cue);

}  // namespace ui
