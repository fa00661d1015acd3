#pragma once
// The connection grid of the LTC 1 row: frame rate, the main Arena machine's address and OSC port,
// and how many further machines also get the cues. Texts and edits, decided without a window.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"
#include "theme.h"
#include "ui/edits.h"

namespace ui {

inline constexpr float FPS_COMBO_WIDTH = 104;
inline const ImVec2 HOST_FIELD_SIZE{140, 30};
inline const ImVec2 PORT_FIELD_SIZE{72, 30};
inline const ImVec2 TARGETS_BUTTON_SIZE{70, 30};
inline constexpr float TARGETS_TEXT_SIZE = 13;
inline constexpr float PORT_DRAG_SPEED = 1;  // its range is every port's (ARENA_PORT)

struct FpsChoice {
    model::FpsMode mode;
    const char* label;
};
// Auto detect, 24, 25, 30.
std::vector<FpsChoice> fps_choices();
const char* fps_label(model::FpsMode mode);

// The summary lines of the further machines the worker sends to: enabled, with an IPv4 or IPv6
// address (blanks around it removed); "name  host:port" when named, else "host:port".
std::vector<std::string> target_summary(const std::vector<model::Target>& targets);

// ---- Edits ----

// Another frame rate: the worker gets it and the inputs are reopened; the same one changes nothing.
Effects choose_fps(model::Settings& s, model::FpsMode mode);
// Typing into the address field: saved, sent once the field is left.
Effects host_edited();
// Leaving the address field: the worker gets the target; the deck list is read from the address.
Effects host_left();
Effects port_changed();

}  // namespace ui
