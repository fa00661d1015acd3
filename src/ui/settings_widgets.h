#pragma once
// The field kinds of the settings window: number fields that are dragged or typed into after a
// click, text fields of a given size, hover texts and hints. Every text they show is noted for
// the glyph atlas.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/advanced_settings.h"
#include "ui/widgets.h"

namespace ui {

// How a number field of the settings looks while it is drawn: `width` wide (and `height` high
// when given), its limits' drag speed, and a format showing the value with `suffix`.
class NumberFieldLook {
public:
    NumberFieldLook(const NumberLimits& limits, std::string_view suffix, float width, float height);
    ~NumberFieldLook();
    NumberFieldLook(const NumberFieldLook&) = delete;
    NumberFieldLook& operator=(const NumberFieldLook&) = delete;

    float speed;
    std::string format;

private:
    bool height_pushed_ = false;
};

// A number field on an option field of any integer type (dragged at its limits' speed, or typed
// after a click), `width` wide (and `height` high when given), showing the value with `suffix`.
// True when it changed the value, which stays within its limits.
template <class T>
bool number_field_of(const char* id, const NumberLimits& limits, T& field, std::string_view suffix, float width,
                     float height = 0) {
    const NumberFieldLook look(limits, suffix, width, height);
    return drag_number_of(id, field, limits.min, limits.max, look.speed, look.format.c_str());
}

// A one-line text field of `size` with a greyed placeholder while empty (none for nullptr).
bool sized_text_field(const char* id, const char* placeholder, std::string& value, ImVec2 size);

// The last item's hover text (not shown while the item is disabled).
void settings_hover(std::string_view text);

// A setting's hint (12, secondary) on the current line, wrapping at `wrap_x` (window-local; 0 for
// no wrapping).
void wrapped_hint(std::string_view text, float wrap_x);

}  // namespace ui
