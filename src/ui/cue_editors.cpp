// The cue table's richer cells: the group colour button and its menu, the action combo box, the
// deck picker's cell, the end-time cell and the fade fields with their reset menu.
#include <imgui.h>
#include <imgui_internal.h>

#include <map>

#include "app.h"
#include "theme.h"
#include "ui/cue_cells.h"
#include "ui/deck_picker.h"
#include "ui/widgets.h"

namespace ui::cells {

namespace {

// The font size of the colour button's dot.
constexpr float COLOUR_FACE_SIZE = 13;
constexpr float SUMMARY_SIZE = 12.5f;
constexpr float COUNTDOWN_SIZE = 14;
// The horizontal gap between the fade-in and fade-out fields.
constexpr float FADE_GAP = 4;

// A message per count and language, formatted once: the summary is drawn on every frame.
const std::string& layers_clear(size_t n) {
    // Keyed by language and count, the cache gains one entry per distinct pair. The returned
    // reference stays valid because std::map never moves its nodes.
    static std::map<std::pair<uint8_t, size_t>, std::string> cache;
    auto key = std::make_pair(uint8_t(i18n::current()), n);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, i18n::msg_layers_clear(i18n::Num(n))).first;
    return it->second;
}

// The reused key of the end-time field's buffer: "end:" and the cue's id.
const std::string& end_key(const std::string& id) {
    // A single static buffer avoids an allocation per row and frame. Each call overwrites it, so a
    // caller must finish with the returned key before calling again.
    static std::string key;
    key.assign("end:");
    key.append(id);
    return key;
}

void ends_tooltip(const model::Cue& cue) {
    // AllowWhenDisabled lets the summary show under the show lock too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip(ends_summary(cue.ends));
}

// A menu left open when its row stopped being editable (the show lock went on) closes.
void close_popup(const char* id) {
    if (!ImGui::IsPopupOpen(id)) return;
    // BeginPopup succeeds only for a popup open at this level, and the popup must be begun before
    // CloseCurrentPopup can close it.
    if (ImGui::BeginPopup(id)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

// A label that senses the pointer, for its tooltip.
void hover_area(const Cell& cell, const char* id) {
    // The invisible button covers the whole cell, so the plain label has an item to hover for its
    // tooltip.
    ImGui::SetCursorScreenPos(cell.min());
    ImGui::InvisibleButton(id, ImVec2(cell.width(), CELL_HEIGHT));
}

void end_field(const Frame& f, const Row& row, const Cell& cell) {
    const model::Cue& cue = row.cue;
    const std::string_view current = end_value(cue);
    auto& buffers = f.app.edit_buffers;
    const std::string& key = end_key(cue.id);
    auto it = buffers.find(key);
    // The buffer is made once per cue, from the stored end.
    if (it == buffers.end()) it = buffers.emplace(key, std::string(current)).first;
    const ImGuiID id = ImGui::GetID("##cue-end");
    // While the field isn't being edited, the buffer is reset to the stored value every frame so
    // that undo or other edits show; while it is active, the typed text is kept.
    if (ImGui::GetActiveID() != id) it->second.assign(current);

    ImGui::BeginDisabled(!row.st.editable);
    theme::StyleScope mono(theme::TextStyle::Monospace);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, FIELD_FILL);
    // The colour is taken before the edit and pushed for this frame's draw. If typing changes it,
    // a repaint is requested so the new colour shows on the next frame.
    const ImU32 colour = end_colour(it->second);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    cell.centre(ImGui::GetFrameHeight());
    ImGui::SetNextItemWidth(cell.width());
    const bool typed = ui::input_text_with_hint("##cue-end", i18n::pick("不清除", "No clear"), it->second);
    ImGui::PopStyleColor(2);
    if (typed && end_colour(it->second) != colour) f.app.ctx->request_repaint();
    tooltip(i18n::pick("播完時間碼：到了就清除這一層。留空 = 不清除",
                       "End timecode: the layer is cleared then. Empty = no clear"));
    if (ImGui::IsItemDeactivated()) {
        // On losing focus, end_commit yields the trimmed text only when it differs, and it is
        // stored as the end of end_layer's layer.
        if (auto t = end_commit(it->second, current)) push_event(f, cue, app::CueEdit::End{end_layer(cue), std::move(*t)});
    }
    ImGui::EndDisabled();
}

}  // namespace

void colour(const Frame& f, Row& row) {
    Cell cell(f, row, Col::Colour);
    const model::Cue& cue = row.cue;
    const ColourFace face = colour_face(cue.color);
    ImGui::BeginDisabled(!row.st.editable);
    {
        theme::FontScope font(theme::Family::Proportional, COLOUR_FACE_SIZE);
        ImGui::PushStyleColor(ImGuiCol_Text, face.colour);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
        cell.centre(CELL_HEIGHT);
        if (ImGui::Button(face.text, ImVec2(cell.width(), CELL_HEIGHT))) ImGui::OpenPopup("colour-menu");
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
    // The rect is stored in the row so that the group dot can be drawn against the button; this is
    // why `row` is not const here.
    row.colour_button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    tooltip(i18n::pick("分組顏色", "Group colour"));
    ImGui::EndDisabled();

    PopupLook look;
    // When the row is not editable, a menu left open is closed instead of drawn.
    if (!row.st.editable) {
        close_popup("colour-menu");
    } else if (ImGui::BeginPopup("colour-menu")) {
        std::optional<uint8_t> chosen;
        for (size_t i = 0; i < GROUP_COLOURS.size(); ++i) {
            const std::string text = std::string("●  ") + i18n::pick(GROUP_NAMES[i].zh, GROUP_NAMES[i].en);
            theme::note_text(text);
            ImGui::PushStyleColor(ImGuiCol_Text, GROUP_COLOURS[i]);
            // Group numbers start at 1 because 0 means no group; for example, Blue at index 5
            // stores 6.
            if (ImGui::Selectable(text.c_str())) chosen = uint8_t(i + 1);
            ImGui::PopStyleColor();
        }
        ImGui::Separator();
        if (ImGui::Selectable(i18n::pick("○  不分組", "○  No group"))) chosen = 0;
        ImGui::EndPopup();
        // No edit is sent when the choice equals the current colour.
        if (chosen && *chosen != cue.color) push_event(f, cue, app::CueEdit::Colour{*chosen});
    }
}

void action(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Action);
    const model::Cue& cue = row.cue;
    ImGui::BeginDisabled(!row.st.editable);
    cell.centre(ImGui::GetFrameHeight());
    {
        CellCombo combo("act", action_label(cue.action), theme::TEXT, cell.width());
        if (combo.open()) {
            for (const ActionChoice& c : action_choices()) {
                // Selecting the current action again sends nothing.
                if (ImGui::Selectable(i18n::pick(c.zh, c.en), c.action == cue.action) && c.action != cue.action)
                    push_event(f, cue, app::CueEdit::Act{c.action});
                tooltip(i18n::pick(c.tip_zh, c.tip_en));
            }
        }
    }
    ImGui::EndDisabled();
}

void deck(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Deck);
    const model::Cue& cue = row.cue;
    // Only Column and Clip cues use a deck; every other action shows the dash.
    if (cue.action != model::Action::Column && cue.action != model::Action::Clip) {
        dash(cell);
        return;
    }
    // The picker edits copies; a change goes out as one edit of number and name together.
    static uint32_t number;
    // These statics are shared by all rows, but each call reloads them from its own cue before the
    // picker runs.
    static std::string name;
    number = cue.deck;
    name.assign(cue.deckName);
    ImGui::BeginDisabled(!row.st.editable);
    cell.centre(ImGui::GetFrameHeight());
    const DeckPick pick = deck_picker("deck", number, name, f.app.decks, cell.width());
    ImGui::EndDisabled();
    // A gesture is named by its row: another row's field may begin one in the frame this one's ends.
    const auto gesture_key = [&] { return app::undo_key(app::CueEdit::Deck{}, cue.id); };
    if (pick.began) f.events.push_back(app::RowEvent::GestureBegin{gesture_key()});
    if (pick.changed) push_event(f, cue, app::CueEdit::Deck{number, name});
    if (pick.ended) f.events.push_back(app::RowEvent::GestureEnd{gesture_key()});
    // `done` ends the undo merge window so the next deck change starts a new undo step.
    if (pick.done) f.end_merge = true;
}

void ends(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Ends);
    const model::Cue& cue = row.cue;
    switch (ends_cell(cue, row.st.playing, f.in)) {
        case EndsCell::Countdown: {
            // The countdown runs against the cue's own LTC input; when no end parses, the cell is
            // blank.
            auto text = countdown_text(cue.ends, f.in.lanes[lane_index(cue)]);
            label(cell, text ? *text : std::string(), theme::ACCENT_GREEN, COUNTDOWN_SIZE, theme::Family::Monospace);
            hover_area(cell, "##ends");
            ends_tooltip(cue);
            break;
        }
        case EndsCell::Summary:
            label(cell, layers_clear(cue.ends.size()), theme::TEXT_SECONDARY, SUMMARY_SIZE);
            hover_area(cell, "##ends");
            ends_tooltip(cue);
            break;
        case EndsCell::Field: end_field(f, row, cell); break;
        case EndsCell::Dash: dash(cell); break;
    }
}

void fades(const Frame& f, const Row& row) {
    Cell cell(f, row, Col::Fades);
    const model::Cue& cue = row.cue;
    const auto rule = fade_rule(cue);
    if (!rule) {
        dash(cell);
        return;
    }
    // Field 0 is the fade-in and field 1 the fade-out.
    for (int field = 0; field < 2; ++field) {
        const bool allowed = field == 0 ? rule->in : rule->out;
        // Shown within the field's limits, as the fade's duration is sent (a longer stored
        // fade-out still starts that long before the end); a field that may not fade edits a
        // throw-away 0, so it shows "–". What is stored changes only by the operator's own edit,
        // and the field edits the stored value: typing the 10 shown for a stored 12.5 stores 10.
        float value = allowed ? (field == 0 ? cue.fadeIn : cue.fadeOut) : 0.0f;
        // The index keeps the two fields' ids, and their menus, apart.
        ImGui::PushID(field);
        ImGui::BeginDisabled(!(allowed && row.st.editable));
        const std::string shown = seconds_text(clamp_fade(value));
        theme::note_text(shown);
        // The fade-out field starts 50 + 4 = 54 points right of the fade-in, and both are centred
        // vertically in the 30-point cell.
        ImGui::SetCursorScreenPos(ImVec2(cell.min().x + float(field) * (FADE_FIELD_WIDTH + FADE_GAP),
                                         cell.min().y + (CELL_HEIGHT - ImGui::GetFrameHeight()) / 2));
        ImGui::SetNextItemWidth(FADE_FIELD_WIDTH);
        const bool edited = drag_real("##fade", value, FADE_MIN, FADE_MAX, FADE_DRAG_SPEED, shown);
        tooltip(fade_tooltip(field, allowed));
        const bool deactivated = ImGui::IsItemDeactivated();
        // The reset menu opens on a right click only for an allowed field in an editable row.
        const bool menu = allowed && row.st.editable && ImGui::IsItemClicked(ImGuiMouseButton_Right);
        ImGui::EndDisabled();
        if (allowed) {
            if (edited) {
                // Only the edited side is set; the other stays empty. The drag sends false in the
                // last slot, while the reset menu below sends true.
                app::CueEdit::Fades e{uint8_t(field), std::nullopt, std::nullopt, false};
                (field == 0 ? e.in : e.out) = value;
                push_event(f, cue, e);
            }
            // Letting go of the drag ends the undo merge window, so the next drag is a separate
            // undo step.
            if (deactivated) f.end_merge = true;
        }
        if (menu) ImGui::OpenPopup("fade-reset");
        PopupLook look;
        if (!(allowed && row.st.editable)) {
            close_popup("fade-reset");
        } else if (ImGui::BeginPopup("fade-reset")) {
            const char* one = field == 0 ? i18n::pick("淡入歸零（直接切）", "Fade in → 0 (cut)")
                                         : i18n::pick("淡出歸零（直接切）", "Fade out → 0 (cut)");
            app::CueEdit::Fades e{uint8_t(field), std::nullopt, std::nullopt, true};
            bool chosen = false;
            if (ImGui::Selectable(one)) {
                (field == 0 ? e.in : e.out) = 0.0f;
                chosen = true;
            }
            if (ImGui::Selectable(i18n::pick("淡入淡出都歸零", "Both → 0"))) {
                e.in = 0.0f;
                e.out = 0.0f;
                chosen = true;
            }
            ImGui::EndPopup();
            // The edit is sent after EndPopup, and only when an item was picked.
            if (chosen) push_event(f, cue, e);
        }
        ImGui::PopID();
    }
}

}  // namespace ui::cells
