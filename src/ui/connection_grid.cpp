// The connection grid: frame rate, Arena address, OSC port and the further machines' button.
#include "ui/connection_grid.h"

#include <imgui_internal.h>

#include "app.h"
#include "i18n.h"
#include "tc.h"
#include "ui/advanced_settings.h"
#include "ui/layout.h"
#include "ui/widgets.h"
#include "worker.h"

namespace ui {

// The Auto label is taken from fps_label, so it follows the language current at the call; this
// order is the combo's order.
std::vector<FpsChoice> fps_choices() {
    return {{model::FpsMode::Auto, fps_label(model::FpsMode::Auto)},
            {model::FpsMode::Fps24, "24"},
            {model::FpsMode::Fps25, "25"},
            {model::FpsMode::Fps30, "30"}};
}

const char* fps_label(model::FpsMode mode) {
    switch (mode) {
        case model::FpsMode::Auto: return i18n::pick("自動偵測", "Auto detect");
        case model::FpsMode::Fps24: return "24";
        case model::FpsMode::Fps25: return "25";
        case model::FpsMode::Fps30: return "30";
    }
    // This is reached only for a value outside the enum's listed modes.
    return "";
}

std::vector<std::string> target_summary(const std::vector<model::Target>& targets) {
    std::vector<std::string> out;
    for (const model::Target& t : targets) {
        if (!t.enabled) continue;
        const std::string_view host = tc::trim_unicode(t.host);
        // As the worker decides where to send: a numeric address only, no name lookup.
        if (!worker::SockAddr::parse_ip(host, t.port)) continue;
        const std::string_view name = tc::trim_unicode(t.name);
        std::string line;
        if (!name.empty()) {
            line += name;
            line += "  ";
        }
        line += host;
        line += ":" + std::to_string(t.port);
        out.push_back(std::move(line));
    }
    return out;
}

Effects choose_fps(model::Settings& s, model::FpsMode mode) {
    // Re-choosing the current rate returns empty Effects: nothing is saved, sent or restarted.
    if (mode == s.fps) return {};
    s.fps = mode;
    Effects e;
    e.send_fps = true;
    e.mark_settings = true;
    e.restart_listening = true;
    return e;
}

// Each keystroke only marks the settings; sending waits for host_left, so a half-typed address is
// not sent.
Effects host_edited() {
    Effects e;
    e.mark_settings = true;
    return e;
}

// The settings are not marked here, because host_edited already did so for each change.
Effects host_left() {
    Effects e;
    e.send_target = true;
    e.deck_fetch = true;
    return e;
}

// Unlike the address, a port change is sent and saved at once.
Effects port_changed() {
    Effects e;
    e.send_target = true;
    e.mark_settings = true;
    return e;
}

}  // namespace ui

namespace app {

void App::ui_connection_grid(bool enabled) {
    // The whole grid, captions included, is disabled when `enabled` is false.
    ImGui::BeginDisabled(!enabled);
    // Each begin/end pair below lays out one captioned cell beside the previous one.
    ui::Columns cols{ImGui::GetCursorScreenPos(), ImGui::GetStyle().ItemSpacing.x, 0};

    cols.begin();  // frame rate
    ui::field_caption(i18n::pick("影格率", "Frame rate"));
    {
        const std::vector<ui::FpsChoice> choices = ui::fps_choices();
        std::vector<std::string> labels;
        std::optional<size_t> selected;
        for (size_t i = 0; i < choices.size(); ++i) {
            labels.emplace_back(choices[i].label);
            // `selected` stays empty if no choice matches the stored mode.
            if (choices[i].mode == settings.fps) selected = i;
        }
        if (auto chosen = ui::combo("##fps", ui::FPS_COMBO_WIDTH, ui::fps_label(settings.fps), labels, selected))
            apply_effects(ui::choose_fps(settings, choices[*chosen].mode));
    }
    cols.end();

    cols.begin();  // Arena address
    ui::field_caption("Arena IP");
    ImGui::SetNextItemWidth(ui::HOST_FIELD_SIZE.x);
    if (ui::input_text("##host", settings.host)) apply_effects(ui::host_edited());
    // This is checked on the same item as the field, so it fires when the field loses focus,
    // whether or not anything was typed.
    if (ImGui::IsItemDeactivated()) apply_effects(ui::host_left());
    cols.end();

    cols.begin();  // OSC port
    ui::field_caption(i18n::pick("OSC 埠", "OSC port"));
    ImGui::SetNextItemWidth(ui::PORT_FIELD_SIZE.x);
    // The drag is bounded by ARENA_PORT's range and shown as an integer.
    if (ui::drag_number_of("##port", settings.port, ui::ARENA_PORT.min, ui::ARENA_PORT.max, ui::PORT_DRAG_SPEED,
                           "%lld"))
        apply_effects(ui::port_changed());
    cols.end();

    const std::vector<std::string> others = ui::target_summary(settings.opts.extraTargets);
    // The further-machines cell appears only when at least one target survives the summary's
    // filters.
    if (!others.empty()) {  // further machines
        cols.begin();
        ui::field_caption("");
        const std::string label = i18n::msg_more_targets(i18n::Num(others.size()));
        theme::note_text(label);
        // Transparent button fills and zero horizontal padding make the button read as green text;
        // the four colours and one var pushed here are popped together below.
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, theme::ACCENT_GREEN);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, ImGui::GetStyle().FramePadding.y));
        bool clicked;
        {
            // The font scope is closed before the style pops, so the font is restored in reverse
            // order of pushing.
            theme::FontScope font(theme::Family::Proportional, ui::TARGETS_TEXT_SIZE);
            // The "##targets" suffix keeps the button's id fixed while the count in its label
            // changes.
            clicked = ImGui::Button((label + "##targets").c_str(), ui::TARGETS_BUTTON_SIZE);
        }
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(4);
        ui::hover_text(i18n::msg_also_sending_to(others));
        // A click opens the advanced settings, where the further machines are edited.
        if (clicked) show_advanced = true;
        cols.end();
    }
    ImGui::EndDisabled();
}

}  // namespace app
