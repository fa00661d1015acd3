#pragma once
// The main view's regions, top to bottom: title row, lane area, the audio input card (or only the
// LTC 1 level bar), the cue list panel and the log. Their sizes, decided without a window.
#include <imgui.h>

#include "theme.h"

namespace ui {

inline const ImVec2 CARD_MARGIN{16, 14};
inline constexpr float CARD_ROUNDING = 12;
inline constexpr float CUE_PANEL_MIN_HEIGHT = 160;
inline constexpr float LOG_HEIGHT = 51;

// The height kept below the cue list panel for the log: two item spacings, the gap and the log.
float log_reserve(bool show_log, float item_spacing_y);
// The cue list panel's height in `available` height: never below 160.
float cue_panel_height(float available, float reserve);

}  // namespace ui
