/*
 * Builds the menu bar from a MenuState and routes its activations. Action items carry integer tags
 * that tag and from_tag convert both ways. refresh rebuilds the installed bar only on the main
 * thread and only when the state has changed. Clicks, key equivalents and platform callbacks push
 * the chosen action or standard command onto mutex-guarded queues and wake the UI loop through the
 * registered Waker. The loop then drains the queues with take_actions and take_standard.
 */
#include "menu.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "fsutil.h"
#include "json.h"

namespace menu {

namespace {

// Static initialisation runs on the thread that runs main.
const std::thread::id MAIN_THREAD = std::this_thread::get_id();

// Filled from any thread by perform and on_menu_action, and emptied by take_actions and
// take_standard. As a function-local static, it is built on first use.
struct Queues {
    std::mutex mu;
    std::vector<MenuAction> actions;
    std::vector<Standard> standard;
};
Queues& queues() {
    static Queues q;
    return q;
}

// state is the MenuState the menus were last built from; builds counts the rebuilds.
struct Installed {
    std::mutex mu;
    std::optional<MenuState> state;
    std::vector<Menu> menus;
    uint64_t builds = 0;
};
Installed& bar() {
    static Installed b;
    return b;
}

std::mutex g_waker_mu;
std::shared_ptr<platform::Waker> g_waker;

// The pointer is copied under the lock and used outside it. request_repaint then runs unlocked,
// and the Waker stays alive for the call even if reset_for_tests clears the global.
void wake() {
    std::shared_ptr<platform::Waker> w;
    {
        std::lock_guard lock(g_waker_mu);
        w = g_waker;
    }
    if (w) w->request_repaint();
}

constexpr const char* LANGUAGE_TITLE = "語言 Language";  // the same in every language

// The languages in the order the submenu lists them, by their own names.
struct LanguageEntry {
    i18n::Lang lang;
    const char* name;
};
// Listed in submenu order. Each entry's tag is 200 + the Lang value, which from_tag accepts up to
// 209.
constexpr LanguageEntry LANGUAGES[] = {
    {i18n::Lang::ZhHant, "繁體中文"}, {i18n::Lang::ZhHans, "简体中文"},    {i18n::Lang::Ja, "日本語"},
    {i18n::Lang::Ko, "한국어"},       {i18n::Lang::Vi, "Tiếng Việt"}, {i18n::Lang::En, "English"},
};

// The tag comes from the action, so from_tag(i.tag) gives back an action of the same kind.
Item action(std::string title, const MenuAction& a, KeyEquivalent key = {}, bool enabled = true) {
    Item i;
    i.kind = Item::Kind::Action;
    i.title = std::move(title);
    i.tag = tag(a);
    i.key = key;
    i.enabled = enabled;
    return i;
}

Item standard(std::string title, Standard s, KeyEquivalent key = {}) {
    Item i;
    i.kind = Item::Kind::Standard;
    i.title = std::move(title);
    i.standard = s;
    i.key = key;
    return i;
}

Item submenu(std::string title, std::vector<Item> items, bool enabled = true) {
    Item i;
    i.kind = Item::Kind::Submenu;
    i.title = std::move(title);
    i.items = std::move(items);
    i.enabled = enabled;
    return i;
}

Item separator() { return Item{}; }

// Returns empty when the path has no file name or the name is "."; otherwise bytes that are not
// valid UTF-8 become U+FFFD for display.
std::string name_of(std::string_view path) {
    auto name = fsutil::file_name(path);
    return name && *name != "." ? json::to_utf8_lossy(*name) : std::string();
}

// Finds the item that `e` triggers, depth first; null when none.
const Item* find_key(const std::vector<Item>& items, const platform::KeyEvent& e) {
    // Items without a key are skipped. A submenu is searched before the siblings after it, and the
    // first match wins, even on a disabled item.
    for (const Item& i : items) {
        if (i.kind == Item::Kind::Submenu) {
            if (const Item* in = find_key(i.items, e)) return in;
        } else if (i.key.key && matches(i.key, e)) {
            return &i;
        }
    }
    return nullptr;
}

}  // namespace

// Fixed kinds use 1 to 10, OpenRecent uses 100 + index and Language uses 200 + index. For example,
// OpenRecent{3} gives 103, and from_tag(103) gives OpenRecent{3} back.
int tag(const MenuAction& a) {
    return std::visit(
        [](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, MenuAction::NewProject>) return 1;
            else if constexpr (std::is_same_v<T, MenuAction::Open>) return 2;
            else if constexpr (std::is_same_v<T, MenuAction::Save>) return 3;
            else if constexpr (std::is_same_v<T, MenuAction::SaveAs>) return 4;
            else if constexpr (std::is_same_v<T, MenuAction::AutoBackups>) return 5;
            else if constexpr (std::is_same_v<T, MenuAction::AdvancedSettings>) return 6;
            else if constexpr (std::is_same_v<T, MenuAction::UserGuide>) return 7;
            else if constexpr (std::is_same_v<T, MenuAction::ClearRecent>) return 8;
            else if constexpr (std::is_same_v<T, MenuAction::CheckUpdates>) return 10;
            else if constexpr (std::is_same_v<T, MenuAction::OpenRecent>) return 100 + int(v.index);
            else return 200 + int(v.index);
        },
        a.kind);
}

std::optional<MenuAction> from_tag(int t) {
    switch (t) {
        case 1: return MenuAction::NewProject{};
        case 2: return MenuAction::Open{};
        case 3: return MenuAction::Save{};
        case 4: return MenuAction::SaveAs{};
        case 5: return MenuAction::AutoBackups{};
        case 6: return MenuAction::AdvancedSettings{};
        case 7: return MenuAction::UserGuide{};
        case 8: return MenuAction::ClearRecent{};
        case 10: return MenuAction::CheckUpdates{};
        default: break;
    }
    // The ranges do not overlap. 9, 0 and 210 give nullopt, while 150 gives OpenRecent{50}.
    if (t >= 200 && t <= 209) return MenuAction::Language{uint8_t(t - 200)};
    if (t >= 100 && t <= 199) return MenuAction::OpenRecent{size_t(t - 100)};
    return std::nullopt;
}

bool operator==(const MenuState& a, const MenuState& b) {
    // Recent paths are compared with fsutil::same_path rather than byte equality.
    if (a.lang != b.lang || a.locked != b.locked || a.recent.size() != b.recent.size()) return false;
    for (size_t i = 0; i < a.recent.size(); ++i)
        if (!fsutil::same_path(a.recent[i], b.recent[i])) return false;
    return true;
}

// ---- Key equivalents ----

std::string shortcut_text(KeyEquivalent k) {
    // An empty key gives empty text. A lowercase letter is shown upper-cased: {'s', true} gives
    // "Ctrl+Shift+S", and {','} gives "Ctrl+,".
    if (!k.key) return "";
    std::string out = k.shift ? "Ctrl+Shift+" : "Ctrl+";
    out += k.key >= 'a' && k.key <= 'z' ? char(k.key - 'a' + 'A') : k.key;
    return out;
}

std::string undo_shortcut() {
#if defined(__APPLE__)
    return "⌘Z";
#else
    return shortcut_text({'z'});
#endif
}

std::string redo_shortcut() {
#if defined(__APPLE__)
    return "⇧⌘Z";
#else
    return shortcut_text({'z', true});
#endif
}

bool matches(KeyEquivalent k, const platform::KeyEvent& e) {
    // Only presses and repeats count.
    if (!k.key || (e.action != GLFW_PRESS && e.action != GLFW_REPEAT)) return false;
    // Other modifier bits are masked off so they do not block a match. Among Control, Shift, Alt
    // and Super, the held set must be exactly Control, plus Shift when wanted.
    const int mods = e.mods & (GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_ALT | GLFW_MOD_SUPER);
    int key = 0;
    bool shift = k.shift;
    if (k.key >= 'a' && k.key <= 'z') key = GLFW_KEY_A + (k.key - 'a');
    else if (k.key == ',') key = GLFW_KEY_COMMA;
    else if (k.key == '?') key = GLFW_KEY_SLASH, shift = true;
    else return false;
    return e.key == key && mods == (GLFW_MOD_CONTROL | (shift ? GLFW_MOD_SHIFT : 0));
}

// ---- The menus ----

std::string recent_title(const std::vector<std::string>& recent, size_t i) {
    // The count includes entry i itself, so fewer than 2 means the name is unique. Two "show.json"
    // entries in folders A and B become "show.json — A" and "show.json — B". With no parent or a
    // parent named ".", the bare name is kept.
    const std::string name = name_of(recent[i]);
    size_t same = 0;
    for (const std::string& p : recent) same += name_of(p) == name;
    if (same < 2) return name;
    auto parent = fsutil::parent(recent[i]);
    if (!parent) return name;
    auto folder = fsutil::file_name(*parent);
    if (!folder || *folder == ".") return name;
    return name + " — " + json::to_utf8_lossy(*folder);
}

std::vector<Menu> build(const MenuState& s) {
    using i18n::pick;
    // A locked state disables New Project, Open, Open Recent and Clear Menu. Save, Save As and
    // Auto Backups stay enabled.
    const bool open = !s.locked;

    // About, Check for Updates…, Advanced Settings…, Language, Quit. Hide, Hide Others and Show
    // All belong to the Mac's window handling and have no counterpart here.
    std::vector<Item> languages;
    for (const auto& l : LANGUAGES) {
        Item i = action(l.name, MenuAction::Language{uint8_t(l.lang)});
        i.checked = l.lang == s.lang;
        languages.push_back(std::move(i));
    }
    Menu app{"BRELLOX",
             {
                 standard(pick("關於 BRELLOX", "About BRELLOX"), Standard::About),
                 action(pick("檢查更新…", "Check for Updates…"), MenuAction::CheckUpdates{}),
                 separator(),
                 action(pick("進階設定…", "Advanced Settings…"), MenuAction::AdvancedSettings{}, {','}),
                 submenu(LANGUAGE_TITLE, std::move(languages)),
                 separator(),
                 standard(pick("結束 BRELLOX", "Quit BRELLOX"), Standard::Quit, {'q'}),
             }};

    std::vector<Item> recent;
    const size_t shown = std::min(s.recent.size(), RECENT_SHOWN);
    // Only the first RECENT_SHOWN entries are listed. OpenRecent{i} indexes s.recent directly.
    for (size_t i = 0; i < shown; ++i) {
        Item r = action(recent_title(s.recent, i), MenuAction::OpenRecent{i}, {}, open);
        r.tooltip = json::to_utf8_lossy(s.recent[i]);
        recent.push_back(std::move(r));
    }
    if (!s.recent.empty()) recent.push_back(separator());
    // Always present, but enabled only when unlocked and the list is non-empty.
    recent.push_back(action(pick("清除選單", "Clear Menu"), MenuAction::ClearRecent{}, {}, open && !s.recent.empty()));

    Menu file{pick("檔案", "File"),
              {
                  action(pick("新專案", "New Project"), MenuAction::NewProject{}, {'n'}, open),
                  action(pick("開啟…", "Open…"), MenuAction::Open{}, {'o'}, open),
                  submenu(pick("打開最近的專案", "Open Recent"), std::move(recent), open && !s.recent.empty()),
                  separator(),
                  action(pick("儲存", "Save"), MenuAction::Save{}, {'s'}),
                  action(pick("另存新檔…", "Save As…"), MenuAction::SaveAs{}, {'s', true}),
                  separator(),
                  action(pick("自動備份…", "Auto Backups…"), MenuAction::AutoBackups{}),
                  separator(),
                  standard(pick("關閉視窗", "Close Window"), Standard::CloseWindow, {'w'}),
              }};

    Menu help{pick("說明", "Help"), {action(pick("使用說明", "User Guide"), MenuAction::UserGuide{}, {'?'})}};
    return {std::move(app), std::move(file), std::move(help)};
}

// ---- The bar of this process ----

void refresh(const MenuState& state) {
    Installed& b = bar();
    std::lock_guard lock(b.mu);
    // An unchanged state is skipped before the thread check. A call from another thread neither
    // rebuilds nor records the state, so the next main-thread call with that state still rebuilds.
    if (b.state && *b.state == state) return;
    if (std::this_thread::get_id() != MAIN_THREAD) return;
    b.menus = build(state);
    b.state = state;
    ++b.builds;
}

// Returned without the lock; the contents change at the next rebuild.
const std::vector<Menu>& installed() { return bar().menus; }

uint64_t builds() {
    std::lock_guard lock(bar().mu);
    return bar().builds;
}

void perform(const Item& item) {
    // Disabled items, submenus and separators do nothing. Standard commands bypass the tag and are
    // queued directly.
    if (!item.enabled) return;
    if (item.kind == Item::Kind::Action) {
        on_menu_action(item.tag);
    } else if (item.kind == Item::Kind::Standard) {
        {
            std::lock_guard lock(queues().mu);
            queues().standard.push_back(item.standard);
        }
        wake();
    }
}

void on_menu_action(int t) {
    auto a = from_tag(t);
    // An unknown tag is dropped without waking the loop.
    if (!a) return;
    {
        std::lock_guard lock(queues().mu);
        queues().actions.push_back(std::move(*a));
    }
    wake();
}

void perform_key_equivalents(std::vector<platform::KeyEvent>& keys) {
    const auto& menus = installed();
    // Menus are searched in bar order. A matching event is performed and removed from keys, even
    // when its item is disabled; unmatched events stay for the caller.
    std::erase_if(keys, [&](const platform::KeyEvent& e) {
        for (const Menu& m : menus) {
            if (const Item* i = find_key(m.items, e)) {
                perform(*i);
                return true;
            }
        }
        return false;
    });
}

std::vector<MenuAction> take_actions() {
    std::lock_guard lock(queues().mu);
    // Leaves an empty queue behind and keeps the order in which items were activated.
    return std::exchange(queues().actions, {});
}

std::vector<Standard> take_standard() {
    std::lock_guard lock(queues().mu);
    return std::exchange(queues().standard, {});
}

void set_context(std::shared_ptr<platform::Waker> waker) {
    std::lock_guard lock(g_waker_mu);
    // Only the first waker is kept; later calls are ignored until reset_for_tests.
    if (!g_waker) g_waker = std::move(waker);
}

bool center_title(std::string_view) { return true; }

// Clears the queues, the built menus with their state, and the waker, but not the builds counter.
// The next refresh then always rebuilds, and set_context accepts a new waker.
void reset_for_tests() {
    {
        std::lock_guard lock(queues().mu);
        queues().actions.clear();
        queues().standard.clear();
    }
    {
        std::lock_guard lock(bar().mu);
        bar().state.reset();
        bar().menus.clear();
    }
    std::lock_guard lock(g_waker_mu);
    g_waker.reset();
}

}  // namespace menu
