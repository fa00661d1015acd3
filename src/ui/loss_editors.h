#pragma once
// The editors of the advanced settings grid that are more than one widget: the action on LTC loss
// (with its backup clip or custom OSC line), the action on return, and the further Arena machines.
// Each writes the live options in place and sets `changed` on every edit.
#include <string_view>
#include <vector>

#include "model.h"

namespace ui {

// `width`: the combo box's width; `help`: the hover text of the custom OSC line; `wrap_x`: where
// the hints wrap (window-local; 0 for no wrapping).
void loss_editor(model::Options& o, float width, bool& changed, std::string_view help, float wrap_x = 0);
void recover_editor(model::Options& o, float width, bool& changed, std::string_view help, float wrap_x = 0);
void targets_section(std::vector<model::Target>& targets, bool& changed);

}  // namespace ui
