#pragma once
// The frames around the main view, the floating windows and the modal dialog, so that every
// window looks the same: fill, border, corner radius, inner margin and shadow.
//
//   bool open = true;
//   if (ui::begin_floating("backups", i18n::pick("自動備份", "Auto backups"), &open, {520, 90}, {360, 0}, false)) {
//       ... the body ...
//   }
//   ui::end_floating();  // always, like ImGui::End
//   if (!open) show_backups = false;
#include <imgui.h>

#include <array>
#include <string_view>

#include "theme.h"

namespace ui {

struct FrameStyle {
    ImU32 fill;
    ImU32 border;  // 0: none
    float border_width;
    float radius;
    ImVec2 margin;  // inner margin, left/right and top/bottom
    bool shadow;
};

inline constexpr ImU32 FRAME_BORDER = theme::rgb(0x3a404c);
inline const FrameStyle CENTRAL_PANEL{theme::PANEL, 0, 0, 0, {22, 16}, false};
inline const FrameStyle FLOATING_WINDOW{theme::WINDOW, FRAME_BORDER, 1, 14, {20, 20}, true};
inline const FrameStyle MODAL_DIALOG{theme::WINDOW, FRAME_BORDER, 1, 14, {24, 24}, true};

// The shadow under floating windows and the dialog: offset (0, 10), blur 32, black at alpha 150.
inline const ImVec2 SHADOW_OFFSET{0, 10};
inline constexpr float SHADOW_BLUR = 32;
inline constexpr float SHADOW_ALPHA = 150.0f / 255.0f;
inline constexpr int SHADOW_LAYERS = 8;
// The rectangles of the shadow under a window at `min`-`max` with corner radius `radius`, outermost
// first, each to be filled with `shadow_layer_alpha()`: layered, they fade out across the blur.
struct ShadowLayer {
    ImVec2 min, max;
    float radius;
};
std::array<ShadowLayer, SHADOW_LAYERS> shadow_layers(ImVec2 min, ImVec2 max, float radius);
// The alpha (0 to 1) of one layer such that all of them together reach SHADOW_ALPHA.
float shadow_layer_alpha();

// Pushes the style of `frame` for the next window (the matching pop follows its Begin).
void push_frame(const FrameStyle& frame);
void pop_frame();
// Draws the shadow under the current window, behind everything it draws.
void window_shadow(float radius);

// A floating window with its title (shown in the current language; `id` keeps it the same window
// when the language changes), a close button bound to `open` and no collapsing. First placed at
// `first_pos`; the user may move it. `size`: with `resizable`, the first size; otherwise its x, when
// above 0, is a fixed width, and the window fits its content in every other way. True when the
// body is to be drawn.
bool begin_floating(const char* id, std::string_view title, bool* open, ImVec2 first_pos, ImVec2 size, bool resizable);
void end_floating();

}  // namespace ui
