/*
 * Editors in the advanced settings that combine several widgets. The loss and recover editors
 * first show an action combo. loss_layout or recover_layout then decides which hints, backup
 * fields and OSC line follow the combo. The choice is written to the options only when
 * loss_to_store or recover_to_store gives a value. targets_section draws one row per Arena target
 * and applies at most one removal, after the loop. Each editor wraps its widgets in an ID scope
 * and a group, so ids do not clash with the other editors and the editor lays out as one item.
 */
#include "ui/loss_editors.h"

#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "i18n.h"
#include "theme.h"
#include "ui/advanced_settings.h"
#include "ui/layout.h"
#include "ui/settings_widgets.h"
#include "ui/text_fit.h"
#include "ui/widgets.h"

namespace ui {

namespace {

// A combo box `width` wide over `menu`, showing `selected`; gives the entry chosen this frame (or
// `selected` again). A name longer than the box ends in "…" and shows whole when hovered: clipped
// mid-letter it would read as another text.
template <class A, class Name>
A action_combo(const char* id, A selected, std::span<const A> menu, Name name, float width) {
    const std::string_view full = name(selected);
    // The text may use the box's width less the arrow square (one frame height) and one side's
    // padding.
    const float room = width - ImGui::GetFrameHeight() - ImGui::GetStyle().FramePadding.x;
    auto measure = [](std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; };
    const std::string shown = fit_with_ellipsis(full, room, measure);
    // The ellipsis glyph is noted only when the name was shortened.
    if (shown != full) theme::note_text(ELLIPSIS);
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(id, shown.c_str());
    // The full name is offered only while the box is closed and its text was cut; hover_text
    // itself checks that the combo is hovered.
    if (!open && shown != full) hover_text(full);
    if (open) {
        for (A a : menu) {
            // A click replaces `selected`, which is returned in this same frame. `name` must give
            // text usable both as a string_view and as a C string label.
            if (ImGui::Selectable(name(a), a == selected)) selected = a;
        }
        ImGui::EndCombo();
    }
    return selected;
}

void osc_line(const char* id, const char* placeholder, std::string& line, bool& changed, std::string_view help) {
    // `changed` is only ever set to true here, never cleared, so one flag collects the edits of
    // every field in an editor.
    if (sized_text_field(id, placeholder, line, ImVec2(OSC_FIELD_WIDTH, TEXT_FIELD_HEIGHT))) changed = true;
    settings_hover(help);
}

void label_on_line(const char* s) {
    ImGui::SameLine();
    // The label's baseline is aligned with the framed widgets beside it on the line.
    ImGui::AlignTextToFramePadding();
    text(s);
}

}  // namespace

void loss_editor(model::Options& o, float width, bool& changed, std::string_view help, float wrap_x) {
    ImGui::PushID("loss");
    ImGui::BeginGroup();
    const model::LossAction selection =
        action_combo("##loss-action", model::effective_loss_action(o), loss_menu(), loss_name, width);
    // The layout follows this frame's selection, so new fields appear in the same frame a new
    // action is chosen.
    const LossLayout layout = loss_layout(selection);
    if (layout.beside) {
        ImGui::SameLine();
        wrapped_hint(layout.beside, wrap_x);
    }
    if (layout.backup_fields) {
        label_on_line(i18n::pick("layer", "layer"));
        ImGui::SameLine();
        if (number_field_of("##backup-layer", BACKUP_LAYER, o.backupLayer, "", SMALL_NUMBER_WIDTH)) changed = true;
        label_on_line(i18n::pick("第", "slot"));
        ImGui::SameLine();
        if (number_field_of("##backup-slot", BACKUP_SLOT, o.backupColumn, "", SMALL_NUMBER_WIDTH)) changed = true;
        // Empty in English; the Chinese row reads "layer n 第 n 格".
        if (const char* unit = i18n::pick("格", ""); *unit) label_on_line(unit);
    }
    // When the result is empty, lossAction and `changed` are left as they are.
    if (auto store = loss_to_store(o, selection)) {
        o.lossAction = *store;
        changed = true;
    }
    if (layout.below) wrapped_hint(layout.below, wrap_x);
    // The custom OSC line comes after the hint below the combo, and only when the layout asks for
    // it.
    if (layout.osc_field) osc_line("##loss-osc", LOSS_OSC_PLACEHOLDER, o.onLossOsc, changed, help);
    ImGui::EndGroup();
    ImGui::PopID();
}

void recover_editor(model::Options& o, float width, bool& changed, std::string_view help, float wrap_x) {
    ImGui::PushID("recover");
    ImGui::BeginGroup();
    // Same flow as the loss editor, without backup fields.
    const model::RecoverAction selection =
        action_combo("##recover-action", model::effective_recover_action(o), recover_menu(), recover_name, width);
    const RecoverLayout layout = recover_layout(selection);
    if (layout.beside) {
        ImGui::SameLine();
        wrapped_hint(layout.beside, wrap_x);
    }
    if (auto store = recover_to_store(o, selection)) {
        o.recoverAction = *store;
        changed = true;
    }
    if (layout.osc_field) osc_line("##recover-osc", RECOVER_OSC_PLACEHOLDER, o.onRecoverOsc, changed, help);
    ImGui::EndGroup();
    ImGui::PopID();
}

void targets_section(std::vector<model::Target>& targets, bool& changed) {
    ImGui::PushID("targets");
    ImGui::BeginGroup();
    // The removal waits until the loop ends: erasing here would shift the indices still to be
    // drawn and leave `t` pointing at the wrong target.
    std::optional<size_t> to_remove;
    for (size_t i = 0; i < targets.size(); ++i) {
        model::Target& t = targets[i];
        // Each row's index keeps its "##enabled", "##host" and other ids apart from the other
        // rows.
        ImGui::PushID(static_cast<int>(i));
        // The checkbox writes t.enabled directly; the return value only reports the edit.
        if (ImGui::Checkbox("##enabled", &t.enabled)) changed = true;
        settings_hover(i18n::pick("勾選 = 一起送", "Ticked = send to it"));
        ImGui::SameLine();
        if (sized_text_field("##host", HOST_PLACEHOLDER, t.host, ImVec2(HOST_FIELD_WIDTH, TEXT_FIELD_HEIGHT)))
            changed = true;
        ImGui::SameLine();
        if (number_field_of("##port", ARENA_PORT, t.port, "", TARGET_PORT_WIDTH, TEXT_FIELD_HEIGHT)) changed = true;
        settings_hover(i18n::pick("OSC 埠", "OSC port"));
        ImGui::SameLine();
        if (sized_text_field("##name", i18n::pick("名稱（選填）", "Name (optional)"), t.name,
                             ImVec2(TARGET_NAME_WIDTH, TEXT_FIELD_HEIGHT)))
            changed = true;
        // The warning appears at the end of the row whenever needs_ip holds for the host as it now
        // stands.
        if (needs_ip(t.host)) {
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            text(i18n::pick("要填 IP", "Needs an IP"), theme::ERROR_RED, NEEDS_IP_SIZE);
        }
        ImGui::SameLine();
        {
            // A frameless button: the sign alone, in the secondary colour.
            theme::note_text(REMOVE_LABEL);
            theme::FontScope font(theme::Family::Proportional, REMOVE_SIZE);
            // A transparent fill for all three button states leaves only the sign visible.
            ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0, 0, 0, 0));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0, 0, 0, 0));
            ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_SECONDARY);
            if (ImGui::Button(REMOVE_LABEL)) to_remove = i;
            // Four pops, one for each colour pushed above.
            ImGui::PopStyleColor(4);
        }
        settings_hover(i18n::pick("移除這一台", "Remove"));
        ImGui::PopID();
    }
    // One removal at most per frame, after every row was drawn.
    if (to_remove && remove_target(targets, *to_remove)) changed = true;
    if (button(i18n::pick("+ 新增一台", "+ Add Arena"))) {
        // The new target is appended after all rows were drawn, so its row first appears in the
        // next frame.
        targets.push_back(new_target());
        changed = true;
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace ui
