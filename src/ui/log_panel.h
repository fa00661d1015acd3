#pragma once
// The log panel at the bottom of the main view: the worker's newest lines, oldest first, in small
// monospace, errors in red. What a line shows, decided without a window.
#include <imgui.h>

#include <string>

#include "theme.h"
#include "worker.h"

namespace ui {

inline constexpr float LOG_TEXT_SIZE = 12;
inline constexpr float LOG_LINE_SPACING = 2;
inline constexpr float LOG_SCROLLBAR = 6;

struct LogRow {
    std::string text;  // time, two blanks, text
    ImU32 colour;

    friend bool operator==(const LogRow&, const LogRow&) = default;
};
LogRow log_row(const worker::LogLine& line);

}  // namespace ui
