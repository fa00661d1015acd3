/*
 * Turns the menu descriptions into ImGui's main menu bar. menu_bar opens one menu per entry.
 * `items` walks each menu's list recursively, drawing separators, submenus and clickable entries,
 * and calls menu::perform for an entry clicked in this frame. Each title and shortcut text, and
 * each tooltip that is shown, goes through theme::note_text before it is drawn.
 */
#include "ui/menu_bar.h"

#include <imgui.h>

#include "theme.h"

namespace ui {

namespace {

void tooltip(const std::string& text) {
    theme::note_text(text);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.c_str());
    ImGui::EndTooltip();
}

void items(const std::vector<menu::Item>& list) {
    for (size_t n = 0; n < list.size(); ++n) {
        const menu::Item& i = list[n];
        // The index keeps entries with the same title apart.
        ImGui::PushID(int(n));
        theme::note_text(i.title);
        switch (i.kind) {
            case menu::Item::Kind::Separator: ImGui::Separator(); break;
            case menu::Item::Kind::Submenu:
                // A disabled submenu still shows its title but cannot be opened.
                if (ImGui::BeginMenu(i.title.c_str(), i.enabled)) {
                    items(i.items);
                    ImGui::EndMenu();
                }
                break;
            case menu::Item::Kind::Action:
            case menu::Item::Kind::Standard: {
                const std::string keys = menu::shortcut_text(i.key);
                theme::note_text(keys);
                // An empty shortcut is passed as null, so no shortcut text is drawn.
                if (ImGui::MenuItem(i.title.c_str(), keys.empty() ? nullptr : keys.c_str(), i.checked, i.enabled))
                    menu::perform(i);
                if (!i.tooltip.empty() && ImGui::IsItemHovered()) tooltip(i.tooltip);
                break;
            }
        }
        ImGui::PopID();
    }
}

}  // namespace

float menu_bar(const std::vector<menu::Menu>& menus) {
    // The vertical padding centres body text in the bar: (24 − 14) / 2 = 5 points above and below,
    // for a 14-point body size.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (MENU_BAR_HEIGHT - theme::BODY_SIZE) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    float height = 0;
    if (ImGui::BeginMainMenuBar()) {
        for (size_t n = 0; n < menus.size(); ++n) {
            ImGui::PushID(int(n));
            theme::note_text(menus[n].title);
            if (ImGui::BeginMenu(menus[n].title.c_str())) {
                items(menus[n].items);
                ImGui::EndMenu();
            }
            ImGui::PopID();
        }
        // The height is read while the bar is still the current window; when the bar does not
        // open, 0 is returned.
        height = ImGui::GetWindowSize().y;
        ImGui::EndMainMenuBar();
    }
    ImGui::PopStyleVar(3);
    return height;
}

}  // namespace ui
