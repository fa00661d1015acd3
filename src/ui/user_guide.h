#pragma once
// The user guide window's content: the topic column and the chosen page, rendered from its help
// text (the format and its parser are in guide.h; this only draws what they decide).
#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "guide.h"
#include "theme.h"

namespace ui {

inline constexpr float GUIDE_TOPIC_WIDTH = 170;
inline constexpr float GUIDE_TOPIC_HEIGHT = 30;
inline constexpr float GUIDE_TOPIC_TEXT_SIZE = 13.5f;
inline constexpr float GUIDE_TOPIC_GAP = 14;  // between the topic column and the page
inline constexpr float GUIDE_PAGE_WIDTH = 600;

inline constexpr float GUIDE_TITLE_SIZE = 18;
inline constexpr float GUIDE_HEADING_SIZE = 15;
inline constexpr float GUIDE_TEXT_SIZE = 14;
inline constexpr float GUIDE_FOOTER_SIZE = 12;
inline constexpr float GUIDE_MARKER_CELL = 18;

inline constexpr ImU32 GUIDE_TOPIC_CHOSEN_FILL = theme::HOVERED;  // #272b34
inline constexpr ImU32 GUIDE_NOTE_FILL = theme::premultiplied(19, 6, 3, 20);
inline constexpr ImU32 GUIDE_REST_TEXT = theme::premultiplied(197, 199, 202, 217);  // #e8eaee at 85 %

// The window: the topic column (a click writes the topic's index into `page`) and the page the
// value shows (the last one for a value beyond the table).
void user_guide(uint64_t& page);
// One page: title, its help text line by line, and the footer with the product and version.
void help_text(const guide::Page& page);

}  // namespace ui
