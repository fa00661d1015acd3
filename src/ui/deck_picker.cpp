// The deck picker (see deck_picker.h).
#include "ui/deck_picker.h"

#include <imgui_internal.h>

#include <cstdio>
#include <map>

#include "i18n.h"
#include "tc.h"
#include "theme.h"
#include "ui/widgets.h"

namespace ui {

namespace {

constexpr std::string_view ELLIPSIS = "…";

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// The label into `out`, reusing its room: the table asks for it on every frame for every row.
void label_into(DeckLabel& out, std::string_view deck_name, uint32_t deck, const std::vector<arena::Deck>& decks) {
    const std::string_view name = trimmed_name(deck_name);
    char number[16];
    if (name.empty()) {
        // Formatted once per deck number and language.
        static std::map<std::pair<uint8_t, uint32_t>, std::string> number_only;
        auto key = std::make_pair(uint8_t(i18n::current()), deck);
        auto it = number_only.find(key);
        if (it == number_only.end()) it = number_only.emplace(key, i18n::msg_deck_number_only(i18n::Num(deck))).first;
        out.text.assign(it->second);
        out.colour = theme::TEXT;
        return;
    }
    if (const arena::Deck* d = deck_named(name, decks)) {
        std::snprintf(number, sizeof number, "%u", d->index);
        out.text.assign(number);
        out.text.append(" · ");
        out.text.append(name);
        out.colour = theme::TEXT;
        return;
    }
    out.text.assign("? · ");
    out.text.append(name);
    out.colour = decks.empty() ? theme::TEXT : theme::ACCENT_ORANGE;
}

// Drops whole UTF-8 characters from the end of `s`.
void drop_last_char(std::string& s) {
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xc0) != 0x80) break;  // the lead byte (or ASCII) ends the character
    }
}

// Fits `text` into `out`; false when it fits whole (`out` untouched).
bool fit_into(std::string& out, std::string_view text, float max_width,
              const std::function<float(std::string_view)>& width) {
    if (width(text) <= max_width) return false;
    out.assign(text);
    for (;;) {
        drop_last_char(out);
        if (out.empty()) {
            out.assign(ELLIPSIS);
            return true;
        }
        out.append(ELLIPSIS);
        if (width(out) <= max_width) return true;
        out.resize(out.size() - ELLIPSIS.size());
    }
}

float text_width(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

void tooltip(std::string_view first, std::string_view second = {}) {
    theme::note_text(first);
    theme::note_text(second);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);  // whatever the row's opacity
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(first.data(), first.data() + first.size());
    if (!second.empty()) ImGui::TextUnformatted(second.data(), second.data() + second.size());
    ImGui::EndTooltip();
    ImGui::PopStyleVar();
}

}  // namespace

PopupLook::PopupLook() {
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, theme::FIELD);
    ImGui::PushStyleColor(ImGuiCol_Button, theme::FIELD);
}

PopupLook::~PopupLook() {
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
}

CellCombo::CellCombo(const char* id, std::string_view face, ImU32 colour, float width) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 max(pos.x + width, pos.y + ImGui::GetFrameHeight());
    ImGui::PushID(id);
    const bool pressed = ImGui::InvisibleButton("##face", ImVec2(width, max.y - pos.y));
    hovered_ = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool held = ImGui::IsItemActive();
    const ImGuiID popup = ImGui::GetID("##popup");
    ImGui::PopID();

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiCol fill = held ? ImGuiCol_FrameBgActive : hovered_ ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg;
    dl->AddRectFilled(pos, max, ImGui::GetColorU32(fill), ImGui::GetStyle().FrameRounding);
    theme::note_text(face);
    const float text_x = pos.x + COMBO_PADDING;
    const ImVec4 clip(text_x, pos.y, max.x - COMBO_ARROW_ROOM, max.y);
    const float y = (pos.y + max.y - ImGui::GetFontSize()) / 2;
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(text_x, y), ImGui::GetColorU32(colour), face.data(),
                face.data() + face.size(), 0, &clip);
    // A small arrow, as the combo boxes of this look have.
    const ImVec2 c(max.x - COMBO_ARROW_ROOM / 2, (pos.y + max.y) / 2);
    dl->AddTriangleFilled(ImVec2(c.x - 4, c.y - 2), ImVec2(c.x + 4, c.y - 2), ImVec2(c.x, c.y + 3),
                          ImGui::GetColorU32(theme::TEXT_SECONDARY));

    if (pressed && !ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
    if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) return;
    // The popup is a window of its own: drawn at full strength, not at the row's opacity.
    look_.emplace();
    open_ = ImGui::BeginComboPopup(popup, ImRect(pos, max), ImGuiComboFlags_None);
    // A popup left open when its row stopped being editable (the show lock went on) closes.
    if (open_ && (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndCombo();
        open_ = false;
    }
}

CellCombo::~CellCombo() {
    if (open_) ImGui::EndCombo();
    look_.reset();
}

std::string_view trimmed_name(std::string_view deck_name) { return tc::trim_unicode(deck_name); }

bool deck_number_field(std::string_view deck_name, const std::vector<arena::Deck>& decks) {
    return decks.empty() && trimmed_name(deck_name).empty();
}

const arena::Deck* deck_named(std::string_view name, const std::vector<arena::Deck>& decks) {
    for (const arena::Deck& d : decks)
        if (d.name == name) return &d;
    return nullptr;
}

DeckLabel deck_label(std::string_view deck_name, uint32_t deck, const std::vector<arena::Deck>& decks) {
    DeckLabel out{{}, theme::TEXT};
    label_into(out, deck_name, deck, decks);
    return out;
}

std::string deck_hint(std::string_view deck_name, uint32_t deck, const std::vector<arena::Deck>& decks) {
    const std::string_view name = trimmed_name(deck_name);
    if (name.empty()) return i18n::pick("只用編號", "Number only");
    if (decks.empty() || deck_named(name, decks)) return i18n::msg_deck_by_name_hint(name);
    return i18n::msg_deck_name_missing_hint(name, i18n::Num(deck));
}

std::string deck_entry(const arena::Deck& d) {
    std::string out = std::to_string(d.index);
    out += " · ";
    out += d.name.empty() ? std::string_view(i18n::pick("（未命名）", "(unnamed)")) : std::string_view(d.name);
    return out;
}

bool deck_entry_selected(std::string_view deck_name, const arena::Deck& d) {
    const std::string_view name = trimmed_name(deck_name);
    return !name.empty() && name == d.name;
}

std::optional<std::string> fit_label(std::string_view text, float max_width,
                                     const std::function<float(std::string_view)>& width) {
    std::string out;
    if (!fit_into(out, text, max_width, width)) return std::nullopt;
    return out;
}

DeckPick deck_picker(std::string_view id, uint32_t& deck, std::string& name, const std::vector<arena::Deck>& decks,
                     float width) {
    const uint32_t deck_before = deck;
    DeckPick pick;
    ImGui::PushID(id.data(), id.data() + id.size());

    if (deck_number_field(name, decks)) {
        ImGui::SetNextItemWidth(width);
        drag_number_of("##deck", deck, DECK_MIN, DECK_MAX, DECK_DRAG_SPEED, "Deck %lld");
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip(i18n::pick("第幾個 deck", "Deck number"));
        pick.changed = deck != deck_before;
        pick.began = ImGui::IsItemActivated();
        pick.done = pick.ended = ImGui::IsItemDeactivated();
        ImGui::PopID();
        return pick;
    }

    // Both fields are compared afterwards; the name's copy is kept in a buffer of its own.
    static std::string name_before;
    name_before.assign(name);
    static DeckLabel label{{}, 0};
    static std::string fitted;
    label_into(label, name, deck, decks);
    const bool shortened = fit_into(fitted, label.text, width - DECK_LABEL_ROOM, text_width);
    const std::string& face = shortened ? fitted : label.text;

    {
        CellCombo combo("deck", face, label.colour, width - DECK_COMBO_INSET);
        if (!combo.open() && combo.face_hovered()) tooltip(label.text, deck_hint(name, deck, decks));
        if (combo.open()) {
            for (const arena::Deck& d : decks) {
                const std::string entry = deck_entry(d);
                theme::note_text(entry);
                ImGui::PushID(int(d.index));
                if (ImGui::Selectable(entry.c_str(), deck_entry_selected(name_before, d))) {
                    deck = d.index;
                    // A name Arena gives to another deck too would select the first of them.
                    name = arena::cue_deck_name(decks, d.index);
                    pick.done = true;
                }
                ImGui::PopID();
            }
            if (!decks.empty()) ImGui::Separator();
            // The number row: "Number only", then the number itself.
            const char* only = i18n::pick("只用編號", "Number only");
            if (ImGui::Selectable(only, trimmed_name(name_before).empty(), 0, ImVec2(ImGui::CalcTextSize(only).x, 0))) {
                name.clear();
                pick.done = true;
            }
            ImGui::SameLine();
            ImGui::SetNextItemWidth(80);
            drag_number_of("##number", deck, DECK_MIN, DECK_MAX, DECK_DRAG_SPEED, "%lld");
            // The number the field started from, kept by the toolkit under the field's identity.
            ImGuiStorage& kept = *ImGui::GetStateStorage();
            const ImGuiID field = ImGui::GetItemID();
            pick.began = ImGui::IsItemActivated();
            if (pick.began) kept.SetInt(field, int(deck_before));
            // One drag is one edit: it is done when it stops, not on every frame it moves.
            const bool left = ImGui::IsItemDeactivated();
            pick.done |= left;
            pick.ended = left;
            // Enter in the field picks the number typed alone, as a click on its row picks number
            // only, and closes the popup as a click does. Enter on the number as it was changes
            // nothing: a name stays.
            if (left && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter))) {
                if (deck != uint32_t(kept.GetInt(field, int(deck)))) name.clear();
                ImGui::CloseCurrentPopup();
            }
            // Escape closes it as it is: a number being typed has gone back to its value above.
            if (key_pressed(ImGuiKey_Escape)) ImGui::CloseCurrentPopup();
        }
    }
    pick.changed = deck != deck_before || name != name_before;
    ImGui::PopID();
    return pick;
}

}  // namespace ui
