#pragma once
// The frames of the central panel and of the modal dialog: fill, border, corner radius, inner
// margin and shadow. The floating windows have theirs in ui/floating_window.h.
#include <imgui.h>

#include <array>

#include "theme.h"
#include "ui/floating_window.h"

namespace ui {

struct FrameStyle {
    ImU32 fill;
    ImU32 border;  // 0: none
    float border_width;
    float radius;
    ImVec2 margin;  // inner margin, left/right and top/bottom
    bool shadow;
};

inline const FrameStyle CENTRAL_PANEL{theme::PANEL, 0, 0, 0, {22, 16}, false};
// As a floating window, with a wider margin.
inline const FrameStyle MODAL_DIALOG{FLOATING_FILL, FLOATING_STROKE, 1, FLOATING_ROUNDING, {24, 24}, true};

// The dialog's shadow, as under the floating windows, drawn in layers inside its own window: a
// window of its own behind a modal dialog would lie under the backdrop.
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

}  // namespace ui
