#pragma once
// The frame of the floating windows (software update, and the other windows the host draws): the
// window fill, a 1-point outline, corners of 14, a margin of 20 inside and a soft shadow below.
#include <imgui.h>

#include <string_view>

#include "theme.h"

namespace ui {

inline constexpr ImU32 FLOATING_FILL = theme::WINDOW;
inline constexpr ImU32 FLOATING_STROKE = theme::rgb(0x3a404c);
inline constexpr float FLOATING_ROUNDING = 14;
inline constexpr float FLOATING_MARGIN = 20;
inline const ImVec2 SHADOW_OFFSET{0, 10};
inline constexpr float SHADOW_BLUR = 32;
inline constexpr uint8_t SHADOW_ALPHA = 150;

struct FloatingWindow {
    std::string_view title;  // in the current language
    const char* id;          // stays the same in every language
    ImVec2 first_pos;
    bool resizable = false;  // false: the window fits its content
    ImVec2 first_size{0, 0};
    float content_width = 0;  // the body's fixed width, 0 for none
    ImVec2 min_size{0, 0};    // a resizable window's least size
};

// A window's place: its top-left corner and its size.
struct Box {
    ImVec2 pos, size;
    friend bool operator==(const Box& a, const Box& b) {
        return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.size.x == b.size.x && a.size.y == b.size.y;
    }
};
// The place that keeps `w` inside `area` (the main window's drawing area below its menu bar): no
// larger than the area, and moved in no further than it must.
Box keep_inside(Box w, Box area);
// The area floating windows are kept in: the main viewport's work area.
Box floating_area();

// Begins the window with its frame, a close button bound to `open` and no collapsing. It is kept
// inside the drawing area at every zoom: a larger body scrolls. Always pair with
// end_floating_window; the body runs only when this answers true.
bool begin_floating_window(const FloatingWindow& w, bool* open);
// Ends it and puts the shadow under it.
void end_floating_window();
// True when a floating window drawn in this frame came out beyond the drawing area (its content
// grew, or the main window shrank): the next frame brings it back in, so one must follow.
bool floating_window_moves();

}  // namespace ui
