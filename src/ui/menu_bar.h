#pragma once
// The menu bar drawn at the top of the window: the menus `menu::refresh` built last.
#include <vector>

#include "menu.h"

namespace ui {

// Body text with 5 points above and below.
inline constexpr float MENU_BAR_HEIGHT = 24;

// Draws the bar across the top of the display; a click on an item performs it (`menu::perform`).
// Gives the bar's height.
float menu_bar(const std::vector<menu::Menu>& menus);

}  // namespace ui
