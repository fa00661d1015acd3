#pragma once
// The monitor line of an LTC lane: its receiving state as a badge, its frame rate (or a warning
// that the setting does not match the signal), cues whose frames do not exist at the rate, and the
// lookahead. What it shows, decided without a window.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "theme.h"
#include "worker.h"

namespace ui {

inline constexpr float BADGE_SIZE = 12;
inline constexpr float BADGE_ROUNDING = 99;
inline const ImVec2 BADGE_MARGIN{10, 2};
inline constexpr float LOOKAHEAD_SIZE = 12;

struct Badge {
    std::string_view text;
    ImU32 text_colour;
    ImU32 fill;

    friend bool operator==(const Badge&, const Badge&) = default;
};
Badge lane_badge(worker::LtcState state, bool listening);

// "25 fps", "29.97 DF fps", "— fps".
std::string rate_text(const worker::LaneStatus& lane);

struct RateItem {
    std::string text;
    ImU32 colour;
    bool warning;              // the setting does not match the signal: orange and strong
    const char* hover;         // none without a warning

    friend bool operator==(const RateItem&, const RateItem&) = default;
};
RateItem rate_item(const worker::LaneStatus& lane, model::FpsMode setting, bool listening);

// The rate the cues' frames are checked against: the detected rate, else the lane's; none while
// not listening.
std::optional<uint32_t> check_rate(const worker::LaneStatus& lane, bool listening);
// Cues of lane `lane_index` (model::ltc_lane: 1 for `ltc` 2 only), not skipped, whose time parses
// and whose frames are `rate` or more.
size_t frames_beyond(const std::vector<model::Cue>& cues, size_t lane_index, uint32_t rate);

struct Warning {
    std::string text;
    const char* hover;

    friend bool operator==(const Warning&, const Warning&) = default;
};
std::optional<Warning> frames_beyond_warning(const std::vector<model::Cue>& cues, size_t lane_index,
                                             const worker::LaneStatus& lane, bool listening);

// "3 fr early" / "2 fr late"; none for 0 and for LTC 2's monitor.
std::optional<std::string> lookahead_text(int32_t frames, size_t lane_index);

}  // namespace ui
