#pragma once
// The lane area under the title row: the big timecode of each LTC input (one lane, or LTC 1 and
// LTC 2 side by side), with two lanes a header row above each, and the auto-trigger switch at the
// right end. Texts, colours, sizes and positions, decided without a window.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "theme.h"
#include "ui/edits.h"
#include "worker.h"

namespace ui {

inline constexpr float TIMECODE_MIN = 36;
inline constexpr float TIMECODE_MAX = 72;
inline constexpr float LANE_HEADER_HEIGHT = 28;
inline constexpr float LANE_MIN_BOX = 360;
inline constexpr float LANE_TAG_TEXT_SIZE = 13;
inline constexpr float AUTO_TRIGGER_WIDTH = 240;
inline constexpr float AUTO_TRIGGER_ROW = 40;
inline constexpr float AUTO_TRIGGER_SPACING = 12;
inline constexpr float AUTO_TRIGGER_STATE_SIZE = 12;
inline constexpr float LTC2_GAP = 30;  // between LTC 2's timecode and the auto-trigger texts
inline constexpr ImU32 DIVIDER = theme::premultiplied(0, 100, 87, 115);
inline constexpr const char* TIMECODE_SAMPLE = "00:00:00:00";

// One lane's timecode text and colour.
struct TcText {
    std::string text;
    ImU32 colour;

    friend bool operator==(const TcText&, const TcText&) = default;
};
TcText tc_text(const worker::LaneStatus& lane, bool listening);

// A laid-out timecode: its text, colour, font size and extent.
struct Galley {
    std::string text;
    ImU32 colour;
    float size;
    ImVec2 extent;
};
// Lanes 0 .. lanes − 1 laid out in the "timecode" family at `size` (needs a GUI frame).
std::vector<Galley> tc_galleys(const worker::Shared& status, bool listening, float size, size_t lanes);

// The timecode's size for an available width `width`, `lanes` lanes, and `w72` the width of
// "00:00:00:00" at 72 points: as large as fits beside the auto-trigger block, 36 to 72 points.
float timecode_size(float width, size_t lanes, float w72);

// The text's descent below the digits' baseline, for lining items up with it.
inline float descent(float text_height) { return 0.18f * text_height; }
inline float lane_height(float text_height, size_t lanes) {
    return text_height + (lanes == 2 ? LANE_HEADER_HEIGHT : 0);
}
// How far LTC 1's digits are moved left so they line up with the lane's left edge.
float digit_inset(float size);

// Where the lanes go in an area from `left` to `right` (screen x).
struct LaneGeometry {
    std::array<float, 2> box_x{};      // each lane's left edge
    std::array<float, 2> text_x{};     // where each timecode text starts
    float ltc2_right = 0;              // LTC 2's text ends here
    float divider_x = 0;               // two lanes: the line between them
};
// `text_width` of each lane; `w14`, `w12`: the widths of the auto-trigger texts.
LaneGeometry lane_geometry(float left, float right, size_t lanes, float size, std::array<float, 2> text_width,
                           float w14, float w12);

// The switch flipped options `armed`: the worker gets the options.
Effects armed_flipped();
// The auto-trigger switch's second line.
const char* auto_trigger_state(bool armed);

}  // namespace ui
