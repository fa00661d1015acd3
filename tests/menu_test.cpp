// The menu bar as data: menus, items, order, texts, shortcuts, check marks and enabled states per
// state and language; tags; the recent list's titles; rebuilding only on change; key equivalents.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <thread>

#include "menu.h"

namespace {

using menu::Item;
using menu::MenuAction;

struct Shown {
    std::string title;
    std::string keys;
    bool enabled;
    bool checked;
};

// One line per item, "-" for a separator, submenu items indented under their submenu.
void flatten(const std::vector<Item>& items, const std::string& indent, std::vector<std::string>& out) {
    // Items come out in the order the menu holds them, so moving an item in the menu changes the
    // expected lines below.
    for (const Item& i : items) {
        if (i.kind == Item::Kind::Separator) {
            out.push_back(indent + "-");
            continue;
        }
        std::string line = indent + i.title;
        // A zero key means the item has no shortcut; shortcut_text returns an empty text for that
        // case, so the bracket is added only when a key is set.
        if (i.key.key) line += " [" + menu::shortcut_text(i.key) + "]";
        if (!i.enabled) line += " (off)";
        if (i.checked) line += " ✓";
        out.push_back(line);
        // Each submenu level adds two more spaces, so an Open Recent entry sits at four spaces
        // under its File item at two.
        if (i.kind == Item::Kind::Submenu) flatten(i.items, indent + "  ", out);
    }
}

// Each menu title ends in a colon and its items start two spaces in, which is the layout the
// expected vectors spell out.
std::vector<std::string> lines(const std::vector<menu::Menu>& menus) {
    std::vector<std::string> out;
    for (const auto& m : menus) {
        out.push_back(m.title + ":");
        flatten(m.items, "  ", out);
    }
    return out;
}

// The menu module keeps its own state (builds(), installed(), queued actions, the context), so it
// lasts from test to test unless reset_for_tests clears it before and after each one.
class Menus : public ::testing::Test {
protected:
    void SetUp() override { menu::reset_for_tests(); }
    // set_lang changes the language outside the fixture, so TearDown sets it back to ZhHant for
    // whatever test runs next.
    void TearDown() override {
        menu::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
    }
};

}  // namespace

TEST_F(Menus, TheWholeBarInEnglishAndChinese) {
    i18n::set_lang(i18n::Lang::En);
    // The fields are the recent paths, the show lock and the language, in that order, as the later
    // assignments to s.recent, s.locked and s.lang confirm; the two paths have different file
    // names, so each entry shows its name alone.
    menu::MenuState s{{"/shows/a.brlx", "/tour/b.brlx"}, false, i18n::Lang::En};
    const std::vector<std::string> en = {
        "BRELLOX:",
        "  About BRELLOX",
        "  Check for Updates…",
        "  -",
        "  Advanced Settings… [Ctrl+,]",
        "  語言 Language",
        "    繁體中文",
        "    简体中文",
        "    日本語",
        "    한국어",
        "    Tiếng Việt",
        "    English ✓",
        "  -",
        "  Quit BRELLOX [Ctrl+Q]",
        "File:",
        "  New Project [Ctrl+N]",
        "  Open… [Ctrl+O]",
        "  Open Recent",
        "    a.brlx",
        "    b.brlx",
        "    -",
        "    Clear Menu",
        "  -",
        "  Save [Ctrl+S]",
        "  Save As… [Ctrl+Shift+S]",
        "  -",
        "  Auto Backups…",
        "  -",
        "  Close Window [Ctrl+W]",
        "Help:",
        "  User Guide [Ctrl+?]",
    };
    // The i18n language and s.lang are switched together between the two bars; the language names
    // keep their own scripts in both, and only the check mark moves.
    EXPECT_EQ(lines(menu::build(s)), en);

    // Under the show lock, in Chinese: the document items grey out, Save and the windows stay.
    i18n::set_lang(i18n::Lang::ZhHant);
    s.locked = true;
    s.lang = i18n::Lang::ZhHant;
    const std::vector<std::string> zh = {
        "BRELLOX:",
        "  關於 BRELLOX",
        "  檢查更新…",
        "  -",
        "  進階設定… [Ctrl+,]",
        "  語言 Language",
        "    繁體中文 ✓",
        "    简体中文",
        "    日本語",
        "    한국어",
        "    Tiếng Việt",
        "    English",
        "  -",
        "  結束 BRELLOX [Ctrl+Q]",
        "檔案:",
        "  新專案 [Ctrl+N] (off)",
        "  開啟… [Ctrl+O] (off)",
        "  打開最近的專案 (off)",
        "    a.brlx (off)",
        "    b.brlx (off)",
        "    -",
        "    清除選單 (off)",
        "  -",
        "  儲存 [Ctrl+S]",
        "  另存新檔… [Ctrl+Shift+S]",
        "  -",
        "  自動備份…",
        "  -",
        "  關閉視窗 [Ctrl+W]",
        "說明:",
        "  使用說明 [Ctrl+?]",
    };
    EXPECT_EQ(lines(menu::build(s)), zh);
}

TEST_F(Menus, OpenRecentEntries) {
    i18n::set_lang(i18n::Lang::En);
    // Empty: the submenu is off and holds only the disabled Clear Menu.
    auto bar = menu::build({{}, false, i18n::Lang::En});
    // The bar holds three menus; index 1 is File, and item 2 in it is Open Recent, after New
    // Project and Open….
    ASSERT_EQ(bar.size(), 3u);
    ASSERT_GT(bar[1].items.size(), 2u);
    const Item& recent = bar[1].items[2];
    EXPECT_FALSE(recent.enabled);
    // With no paths there is no entry and no separator, only Clear Menu.
    ASSERT_EQ(recent.items.size(), 1u);
    EXPECT_EQ(recent.items[0].title, "Clear Menu");
    EXPECT_FALSE(recent.items[0].enabled);

    // Names shared by two entries carry their folder; a unique one stands alone. Tool tips and tags.
    std::vector<std::string> paths = {"/a/show.brlx", "/b/show.brlx", "/c/solo.brlx", "show.brlx", "/d/x/"};
    // Both /a/show.brlx and /b/show.brlx end in show.brlx, so each title gets its folder after a
    // dash; the bare show.brlx has no folder and stays plain; /d/x/ with its trailing slash is
    // titled x.
    bar = menu::build({paths, false, i18n::Lang::En});
    ASSERT_EQ(bar.size(), 3u);
    ASSERT_GT(bar[1].items.size(), 2u);
    const auto& items = bar[1].items[2].items;
    // Two more than the paths: the separator and Clear Menu after the entries.
    ASSERT_EQ(items.size(), paths.size() + 2);
    const char* titles[] = {"show.brlx — a", "show.brlx — b", "solo.brlx", "show.brlx", "x"};
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(items[i].title, titles[i]) << paths[i];
        EXPECT_EQ(items[i].tooltip, paths[i]);
        // The tag of entry i decodes back to OpenRecent{i}, its index in the paths list.
        EXPECT_EQ(menu::from_tag(items[i].tag), MenuAction{MenuAction::OpenRecent{i}});
    }

    // At most 99 entries are listed.
    std::vector<std::string> many;
    for (int i = 0; i < 120; ++i) many.push_back("/s/" + std::to_string(i) + ".brlx");
    bar = menu::build({many, false, i18n::Lang::En});
    ASSERT_EQ(bar.size(), 3u);
    ASSERT_GT(bar[1].items.size(), 2u);
    // 120 paths give 99 entries plus the separator and Clear Menu; per TagsRoundTrip,
    // OpenRecent{98} is tag 198, just under Language{0} at 200.
    EXPECT_EQ(bar[1].items[2].items.size(), 99u + 2);
}

TEST_F(Menus, TagsRoundTrip) {
    // Each action maps to one fixed integer tag; recent entries take 100 plus their index and
    // languages 200 plus theirs.
    const std::vector<std::pair<MenuAction, int>> table = {
        {MenuAction::NewProject{}, 1},       {MenuAction::Open{}, 2},         {MenuAction::Save{}, 3},
        {MenuAction::SaveAs{}, 4},           {MenuAction::AutoBackups{}, 5},  {MenuAction::AdvancedSettings{}, 6},
        {MenuAction::UserGuide{}, 7},        {MenuAction::ClearRecent{}, 8},  {MenuAction::CheckUpdates{}, 10},
        {MenuAction::OpenRecent{0}, 100},    {MenuAction::OpenRecent{98}, 198}, {MenuAction::Language{0}, 200},
        {MenuAction::Language{5}, 205},
    };
    for (const auto& [action, tag] : table) {
        EXPECT_EQ(menu::tag(action), tag);
        EXPECT_EQ(menu::from_tag(tag), action) << tag;
    }
    // Gaps and range ends decode to nothing: 9 sits between ClearRecent and CheckUpdates, 99 just
    // under the recent range, 210 past the languages, plus zero and a negative tag.
    for (int unknown : {0, 9, 11, 99, 210, 300, -1}) EXPECT_FALSE(menu::from_tag(unknown).has_value()) << unknown;
}

TEST_F(Menus, StatesCompareTheirPathsByComponents) {
    menu::MenuState a{{"/shows//a.brlx"}, false, i18n::Lang::En};
    menu::MenuState b{{"/shows/a.brlx"}, false, i18n::Lang::En};
    // The doubled slash in a's path compares equal to the single one in b, so these two states
    // count as the same.
    EXPECT_EQ(a, b);
    b.locked = true;
    EXPECT_NE(a, b);
    b = a;
    b.lang = i18n::Lang::Ja;
    EXPECT_NE(a, b);
    b = a;
    b.recent.push_back("/x.brlx");
    EXPECT_NE(a, b);
}

TEST_F(Menus, RebuiltOnlyWhenTheStateChangesAndOnlyOnTheMainThread) {
    menu::MenuState s{{}, false, i18n::Lang::En};
    const uint64_t before = menu::builds();
    // The second refresh with an equal state builds nothing, so the counter rises by one.
    menu::refresh(s);
    menu::refresh(s);
    EXPECT_EQ(menu::builds(), before + 1);
    // A refresh off the main thread is dropped: no build, and its locked state is not remembered,
    // which is why the main-thread refresh with locked set below still counts as a change.
    std::thread([&] {
        menu::MenuState other = s;
        other.locked = true;
        menu::refresh(other);
    }).join();
    EXPECT_EQ(menu::builds(), before + 1);
    s.locked = true;
    menu::refresh(s);
    EXPECT_EQ(menu::builds(), before + 2);
    // installed() gives the bar from the latest build, so its first File item reflects the lock.
    const auto& installed = menu::installed();
    ASSERT_EQ(installed.size(), 3u);
    ASSERT_FALSE(installed[1].items.empty());
    EXPECT_FALSE(installed[1].items[0].enabled);  // New Project, under the lock
}

TEST_F(Menus, ClicksAndKeyEquivalentsQueueInOrder) {
    auto waker = std::make_shared<platform::Waker>();
    // The waker given here is what a click pokes so that a frame gets scheduled.
    menu::set_context(waker);
    menu::refresh({{"/a.brlx"}, false, i18n::Lang::En});
    const auto& bar = menu::installed();
    ASSERT_FALSE(bar.empty());
    ASSERT_FALSE(bar[0].items.empty());

    // Tag 3 is Save and queues that action; tag 9 maps to nothing and queues nothing.
    menu::on_menu_action(3);
    menu::on_menu_action(9);  // no such item
    // About lands in the standard list checked at the end, not among the MenuActions.
    menu::perform(bar[0].items[0]);  // About
    EXPECT_TRUE(waker->deadline().has_value());  // a frame comes for the click

    // A key event with its second field left at 0; release is passed explicitly where a case needs
    // it.
    auto key = [](int k, int mods, int action = GLFW_PRESS) { return platform::KeyEvent{k, 0, action, mods}; };
    const int C = GLFW_MOD_CONTROL, S = GLFW_MOD_SHIFT;
    // User Guide's shortcut reads Ctrl+?, and here it is matched by Slash with Shift held.
    std::vector<platform::KeyEvent> keys = {
        key(GLFW_KEY_S, C | S),                 // Save As…
        key(GLFW_KEY_A, C),                     // not in the menu: stays
        key(GLFW_KEY_N, C, GLFW_RELEASE),       // releases trigger nothing
        key(GLFW_KEY_SLASH, C | S),             // User Guide
        key(GLFW_KEY_COMMA, C | GLFW_MOD_NUM_LOCK),  // Advanced Settings…; lock keys do not count
        key(GLFW_KEY_Q, C),                     // Quit
        key(GLFW_KEY_W, C | GLFW_MOD_ALT),      // Alt held: not Close Window
        key(GLFW_KEY_S, 0),                     // no Ctrl
    };
    // Matched presses are taken out of the vector; every other event stays, in its original order.
    menu::perform_key_equivalents(keys);
    EXPECT_EQ(keys, (std::vector<platform::KeyEvent>{key(GLFW_KEY_A, C), key(GLFW_KEY_N, C, GLFW_RELEASE),
                                                     key(GLFW_KEY_W, C | GLFW_MOD_ALT), key(GLFW_KEY_S, 0)}));
    // Save from the click comes first, then the key equivalents in the order pressed; Quit goes to
    // the standard list instead.
    EXPECT_EQ(menu::take_actions(),
              (std::vector<MenuAction>{MenuAction::Save{}, MenuAction::SaveAs{}, MenuAction::UserGuide{},
                                       MenuAction::AdvancedSettings{}}));
    // take_actions drains the queue, so a second call is empty.
    EXPECT_TRUE(menu::take_actions().empty());
    EXPECT_EQ(menu::take_standard(), (std::vector<menu::Standard>{menu::Standard::About, menu::Standard::Quit}));

    // Disabled items take their key but do nothing.
    menu::refresh({{"/a.brlx"}, true, i18n::Lang::En});
    // Under the lock New Project and Open are disabled while Save is not.
    keys = {key(GLFW_KEY_N, C), key(GLFW_KEY_O, C), key(GLFW_KEY_S, C)};
    menu::perform_key_equivalents(keys);
    // All three presses are consumed, though only Save queues an action.
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(menu::take_actions(), (std::vector<MenuAction>{MenuAction::Save{}}));
}

TEST_F(Menus, ShortcutTexts) {
    // Letters are shown upper-case, the second field adds Shift, punctuation is shown as is, and
    // an empty shortcut gives an empty text.
    EXPECT_EQ(menu::shortcut_text({'s'}), "Ctrl+S");
    EXPECT_EQ(menu::shortcut_text({'s', true}), "Ctrl+Shift+S");
    EXPECT_EQ(menu::shortcut_text({','}), "Ctrl+,");
    EXPECT_EQ(menu::shortcut_text({'?'}), "Ctrl+?");
    EXPECT_EQ(menu::shortcut_text({}), "");
}
