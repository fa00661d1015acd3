// The deck-name strip: one row above the cue table, its status text and the read button.
#include <imgui.h>

#include <algorithm>

#include "app.h"
#include "theme.h"
#include "ui/deck_strip.h"
#include "ui/widgets.h"

namespace app {

void App::ui_deck_names_strip() {
    const bool reading_asked = decks_rx.has_value() && decks_rx_loud;
    const ui::DeckStrip s = ui::deck_strip(reading_asked, decks.size(), deck_error, settings.cues);
    theme::FontScope font(theme::Family::Proportional, ui::DECK_STRIP_TEXT_SIZE);
    // The text sits on the middle of the button's height.
    const float row_y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(row_y + std::max(0.0f, (theme::INTERACT_HEIGHT - ImGui::GetTextLineHeight()) / 2));
    ui::text(s.text, theme::rgb(s.rgb));
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_y);
    const char* label = ui::deck_strip_button();
    theme::note_text(label);
    ImGui::BeginDisabled(!s.button_enabled);
    const bool clicked = ImGui::Button(label, ImVec2(0, theme::INTERACT_HEIGHT));
    ImGui::EndDisabled();
    if (clicked) start_deck_fetch(true);
}

}  // namespace app
