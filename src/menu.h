#pragma once
// The menu bar: its menus and items (titles, tags, key equivalents, check marks), the state it
// shows, and the process-wide queue through which a click reaches the next frame.
//
// There is no native menu bar to install on Linux: the bar is drawn at the top of the window
// (ui/menu_bar.h) from the menus `refresh` built last, with Ctrl in place of Command. A click on
// one of the program's own items queues a `MenuAction` and asks for a frame, which takes the queue
// (`take_actions`). The standard items (About, Quit, Close Window) are the platform's on a Mac; here
// they queue a `Standard` that the frame performs. Key equivalents are taken from the runner's key
// queue, so they work while every menu is closed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "i18n.h"
#include "platform/gui.h"
#include "platform/waker.h"

namespace menu {

// One click on an item of the program's own.
struct MenuAction {
    struct NewProject {
        friend bool operator==(NewProject, NewProject) = default;
    };
    struct Open {
        friend bool operator==(Open, Open) = default;
    };
    struct OpenRecent {  // index into the recent list
        size_t index = 0;
        friend bool operator==(OpenRecent, OpenRecent) = default;
    };
    struct ClearRecent {
        friend bool operator==(ClearRecent, ClearRecent) = default;
    };
    struct Save {
        friend bool operator==(Save, Save) = default;
    };
    struct SaveAs {
        friend bool operator==(SaveAs, SaveAs) = default;
    };
    struct AutoBackups {
        friend bool operator==(AutoBackups, AutoBackups) = default;
    };
    struct AdvancedSettings {
        friend bool operator==(AdvancedSettings, AdvancedSettings) = default;
    };
    struct UserGuide {
        friend bool operator==(UserGuide, UserGuide) = default;
    };
    struct CheckUpdates {
        friend bool operator==(CheckUpdates, CheckUpdates) = default;
    };
    struct Language {  // i18n::Lang as its byte, 0 to 5
        uint8_t index = 0;
        friend bool operator==(Language, Language) = default;
    };
    using Kind = std::variant<NewProject, Open, OpenRecent, ClearRecent, Save, SaveAs, AutoBackups, AdvancedSettings,
                              UserGuide, CheckUpdates, Language>;

    Kind kind;

    template <class T>
        requires std::is_constructible_v<Kind, T>
    MenuAction(T k) : kind(std::move(k)) {}
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    friend bool operator==(const MenuAction&, const MenuAction&) = default;
};

// The tag an item carries: 1 to 10 for the fixed items, 100 + index for Open Recent entries, 200 +
// index for languages.
int tag(const MenuAction& action);
// The action of a tag; none for a tag no item carries.
std::optional<MenuAction> from_tag(int tag);

// What the bar shows; built by the frame each time.
struct MenuState {
    std::vector<std::string> recent;  // newest first
    bool locked = false;
    i18n::Lang lang = i18n::Lang::ZhHant;

    // Paths compare component by component ("a//b" is "a/b").
    friend bool operator==(const MenuState& a, const MenuState& b);
};

// Items the platform performs itself.
enum class Standard : uint8_t { About, Quit, CloseWindow };

// A key equivalent: Ctrl (Command on a Mac) with a key, perhaps Shift too. `key` 0: none.
struct KeyEquivalent {
    char key = 0;  // ',', '?' or a lower-case letter
    bool shift = false;
    friend bool operator==(KeyEquivalent, KeyEquivalent) = default;
};
// As the bar shows it: "Ctrl+S", "Ctrl+Shift+S", "Ctrl+,", "Ctrl+?"; "" for none.
std::string shortcut_text(KeyEquivalent k);
// The undo and redo keys (Ctrl+Z, Ctrl+Shift+Z) as every text that names them writes them: as the
// bar writes a key here, with the Mac's own signs there ("⌘Z", "⇧⌘Z").
std::string undo_shortcut();
std::string redo_shortcut();
// A press (or repeat) of the key with Ctrl, Shift as the equivalent says and no Alt or Super.
// "?" is Shift with the slash key, as on a US keyboard.
bool matches(KeyEquivalent k, const platform::KeyEvent& e);

struct Item {
    enum class Kind : uint8_t { Action, Standard, Submenu, Separator };
    Kind kind = Kind::Separator;
    std::string title;
    int tag = 0;                // Action
    Standard standard{};        // Standard
    KeyEquivalent key;
    bool enabled = true;
    bool checked = false;
    std::string tooltip;
    std::vector<Item> items;  // Submenu
};

struct Menu {
    std::string title;
    std::vector<Item> items;
};

// The menus for `state` in the current language, left to right.
std::vector<Menu> build(const MenuState& state);
// The title of entry `i` of the recent list: its file name, and " — " with the folder's name when
// another entry has the same file name.
std::string recent_title(const std::vector<std::string>& recent, size_t i);
// The entries of the recent list listed in Open Recent.
inline constexpr size_t RECENT_SHOWN = 99;

// ---- The bar of this process ----

// Builds the bar when `state` differs from the one built last; only on the main thread.
void refresh(const MenuState& state);
// The bar built last (empty before the first refresh). Main thread.
const std::vector<Menu>& installed();
// How many bars have been built in this process.
uint64_t builds();

// A click on an item: the program's own queue their action, the standard ones their kind; either
// asks for a frame.
void perform(const Item& item);
// What a click on an item of the program's own does: its action is queued (an unknown tag is
// ignored) and a frame asked for.
void on_menu_action(int tag);
// The key presses in `keys` that are key equivalents of the installed bar's items trigger them
// (disabled ones do nothing) and are taken out of the list.
void perform_key_equivalents(std::vector<platform::KeyEvent>& keys);

// Every queued action, oldest first; the queue is left empty.
std::vector<MenuAction> take_actions();
// Every queued standard item, oldest first.
std::vector<Standard> take_standard();

// The waker through which a click asks for a frame; the first call keeps its waker.
void set_context(std::shared_ptr<platform::Waker> waker);

// Puts the title in the middle of the title bar. The window manager draws the title bar here and
// the window title carries the name, so there is nothing to move: true.
bool center_title(std::string_view title);

// Forgets the bar, the queues and the waker (tests).
void reset_for_tests();

}  // namespace menu
