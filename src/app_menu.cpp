// The menu bar's actions, the undo and redo keys, and the standard items (About, Quit, Close
// Window) that the platform performs.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app.h"
#include "quit_guard.h"

namespace app {

namespace {

// A press (or repeat) of `key` with Ctrl, Shift as asked and no other modifier.
bool is_shortcut(const platform::KeyEvent& e, int key, bool shift) {
    if (e.action != GLFW_PRESS && e.action != GLFW_REPEAT) return false;
    const int mods = e.mods & (GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_ALT | GLFW_MOD_SUPER);
    return e.key == key && mods == (GLFW_MOD_CONTROL | (shift ? GLFW_MOD_SHIFT : 0));
}

}  // namespace

std::optional<UndoKey> take_undo_key(std::vector<platform::KeyEvent>& keys) {
    struct Test {
        int key;
        bool shift;
        UndoKey does;
    };
    // Ctrl+Shift+Z before Ctrl+Z, so that Shift held down never undoes.
    constexpr Test tests[] = {{GLFW_KEY_Z, true, UndoKey::Redo}, {GLFW_KEY_Y, false, UndoKey::Redo},
                              {GLFW_KEY_Z, false, UndoKey::Undo}};
    for (const Test& t : tests) {
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            if (!is_shortcut(*it, t.key, t.shift)) continue;
            keys.erase(it);
            return t.does;
        }
    }
    return std::nullopt;
}

void App::step_shortcuts(platform::Frame& frame) {
    // A text field being edited keeps its own undo.
    ImGuiIO& io = ImGui::GetIO();
    if (modal || io.WantTextInput) return;
    auto key = take_undo_key(frame.keys);
    if (!key) return;
    // No widget sees the key either.
    for (ImGuiKey k : {ImGuiKey_Z, ImGuiKey_Y}) {
        const int index = io.KeyMap[k];
        if (index >= 0 && index < int(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[index] = false;
    }
    if (*key == UndoKey::Undo) undo();
    else redo();
}

void App::step_menu(platform::Frame& frame) {
    menu::refresh({settings.recent, settings.locked, i18n::current()});
    // Key equivalents act as clicks on their items, whether a menu is open or not.
    menu::perform_key_equivalents(frame.keys);
    for (menu::Standard s : menu::take_standard()) perform_standard(s);
    for (const menu::MenuAction& a : menu::take_actions()) {
        if (modal) continue;  // answered first; the click is lost
        apply_menu_action(a);
    }
}

void App::apply_menu_action(const menu::MenuAction& action) {
    using A = menu::MenuAction;
    const bool locked = settings.locked;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::NewProject>) {
                if (!locked) request_action(PendingAction::New{});
            } else if constexpr (std::is_same_v<T, A::Open>) {
                if (!locked) request_action(PendingAction::Open{});
            } else if constexpr (std::is_same_v<T, A::OpenRecent>) {
                open_recent(a.index);
            } else if constexpr (std::is_same_v<T, A::ClearRecent>) {
                clear_recent();
            } else if constexpr (std::is_same_v<T, A::Save>) {
                save();
            } else if constexpr (std::is_same_v<T, A::SaveAs>) {
                save_as();
            } else if constexpr (std::is_same_v<T, A::AutoBackups>) {
                show_backups = true;
                refresh_backups();
            } else if constexpr (std::is_same_v<T, A::AdvancedSettings>) {
                show_advanced = true;
            } else if constexpr (std::is_same_v<T, A::UserGuide>) {
                if (!guide_page) guide_page = 0;
            } else if constexpr (std::is_same_v<T, A::CheckUpdates>) {
                show_update = true;
                request_update_check();
            } else {
                const i18n::Lang lang = i18n::from_byte(a.index);
                if (lang == i18n::current()) return;
                i18n::set_lang(lang);
                settings.lang = i18n::code(lang);
                mark_settings_changed();
            }
        },
        action.kind);
}

void App::perform_standard(menu::Standard item) {
    switch (item) {
        case menu::Standard::About: show_about = true; break;
        case menu::Standard::Quit:
            // The system's quit request, as a quit signal makes it: the guard lets it through or
            // hands it to the next frame.
            quit_guard::request_quit(*ctx);
            break;
        case menu::Standard::CloseWindow: menu_close_request = true; break;
    }
}

}  // namespace app
