// The main view: its regions top to bottom, each drawn by its own panel.
#include "ui/main_view.h"

#include <algorithm>

#include "app.h"
#include "ui/layout.h"
#include "ui/log_panel.h"
#include "ui/timecode_lanes.h"
#include "ui/widgets.h"

namespace ui {

float log_reserve(bool show_log, float item_spacing_y) { return show_log ? 2 * item_spacing_y + 55 : 0; }

float cue_panel_height(float available, float reserve) { return std::max(available - reserve, CUE_PANEL_MIN_HEIGHT); }

}  // namespace ui

namespace app {

void App::ui_main(const worker::Shared& status, bool listening) {
    // The top bar's lock button and label follow the lock as it was when the view began; the
    // regions below read the setting, so a lock turned on above already holds for them.
    const bool locked = settings.locked;
    ui_title_row(locked, status, listening);
    ui::space(4);

    const size_t lanes = settings.ltc2 ? 2 : 1;
    const float w72 = ui::measure(ui::TIMECODE_SAMPLE, theme::Family::Timecode, ui::TIMECODE_MAX).x;
    ui_lanes(status, listening, ui::timecode_size(ImGui::GetContentRegionAvail().x, lanes, w72));
    ui::space(6);

    if (settings.showInput) {
        ui::Card card(ui::CARD_MARGIN, theme::WINDOW, ui::CARD_ROUNDING);
        ui_input_section(listening, status);
    } else {
        ui::level_bar(meter1_shown);
    }
    ui::space(6);

    const float reserve = ui::log_reserve(settings.showLog, ImGui::GetStyle().ItemSpacing.y);
    const float height = ui::cue_panel_height(ImGui::GetContentRegionAvail().y, reserve);
    if (ImGui::BeginChild("##cues", ImVec2(ImGui::GetContentRegionAvail().x, height), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
        ui_cue_panel(status);
    ImGui::EndChild();

    if (settings.showLog) {
        ui::space(4);
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, ui::LOG_SCROLLBAR);
        const bool open = ImGui::BeginChild("##log", ImVec2(avail.x, std::clamp(avail.y, 1.0f, ui::LOG_HEIGHT)), false,
                                            ImGuiWindowFlags_AlwaysVerticalScrollbar);
        ImGui::PopStyleVar();
        if (open) ui_log_panel(status);
        ImGui::EndChild();
    }
}

}  // namespace app
