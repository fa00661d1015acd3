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

// Pushes the frame padding that makes a field `height` high; false (nothing pushed) for 0.
bool push_height(float height) {
    if (height <= 0) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(style.FramePadding.x, std::max(0.0f, (height - ImGui::GetFontSize()) / 2)));
    return true;
}

struct HeightScope {
    bool pushed;
    explicit HeightScope(float height) : pushed(push_height(height)) {}
    ~HeightScope() {
        if (pushed) ImGui::PopStyleVar();
    }
    HeightScope(const HeightScope&) = delete;
    HeightScope& operator=(const HeightScope&) = delete;
};

}  // namespace

NumberFieldLook::NumberFieldLook(const NumberLimits& limits, std::string_view suffix, float width, float height)
    : speed(limits.speed > 0 ? limits.speed : TYPED_ONLY_SPEED), format(number_format(suffix)) {
    theme::note_text(suffix);
    height_pushed_ = push_height(height);
    ImGui::SetNextItemWidth(width);
}

NumberFieldLook::~NumberFieldLook() {
    if (height_pushed_) ImGui::PopStyleVar();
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
