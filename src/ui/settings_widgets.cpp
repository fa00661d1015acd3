#include "ui/settings_widgets.h"

#include <algorithm>

#include "theme.h"
#include "ui/layout.h"
#include "ui/widgets.h"

namespace ui {

namespace {

// ImGui gives a speed of 0 a default drag speed of its own; a field that is typed only moves this
// little per point, so no drag ever changes a whole number.
constexpr float TYPED_ONLY_SPEED = 1e-6f;
constexpr float HOVER_WRAP = 420;
constexpr float HINT_SIZE = 12;

// Pushes the frame padding that makes a field `height` high (nothing for 0).
struct HeightScope {
    bool pushed = false;
    explicit HeightScope(float height) {
        if (height <= 0) return;
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(style.FramePadding.x, std::max(0.0f, (height - ImGui::GetFontSize()) / 2)));
        pushed = true;
    }
    ~HeightScope() {
        if (pushed) ImGui::PopStyleVar();
    }
    HeightScope(const HeightScope&) = delete;
    HeightScope& operator=(const HeightScope&) = delete;
};

}  // namespace

bool number_field(const char* id, const NumberLimits& limits, int64_t& value, std::string_view suffix, float width,
                  float height) {
    theme::note_text(suffix);
    const std::string format = number_format(suffix);
    HeightScope h(height);
    ImGui::SetNextItemWidth(width);
    const float speed = limits.speed > 0 ? limits.speed : TYPED_ONLY_SPEED;
    return drag_number(id, value, limits.min, limits.max, speed, format.c_str());
}

bool sized_text_field(const char* id, const char* placeholder, std::string& value, ImVec2 size) {
    HeightScope h(size.y);
    ImGui::SetNextItemWidth(size.x);
    return placeholder ? input_text_with_hint(id, placeholder, value) : input_text(id, value);
}

void settings_hover(std::string_view s) { hover_text(s, HOVER_WRAP); }

void wrapped_hint(std::string_view s, float wrap_x) {
    theme::note_text(s);
    theme::FontScope font(theme::Family::Proportional, HINT_SIZE);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_SECONDARY);
    if (wrap_x > 0) ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    if (wrap_x > 0) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace ui
