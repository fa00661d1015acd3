// The record's shell in the headless harness: the menu bar and its key equivalents, the undo and
// redo keys in and out of a text field, the close request and the system's quit request with their
// dialogs and answers, the delete-cue dialog, dialogs that outlive the show lock's focus drop, and
// the zoom and first-frame fit as the frame drives them.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app.h"
#include "app_fakes.h"
#include "fixtures.h"
#include "model_json.h"
#include "project.h"
#include "quit_guard.h"
#include "theme.h"
#include "ui/widgets.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ScriptedDialogs;

namespace {

const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-shell-home");
    // Update checks from the menu go to a loopback port where nothing answers.
    setenv("BRELLOX_UPDATE_URL", "http://127.0.0.1:9/dl/update.txt", 1);
    return true;
}();

struct FakeGui : platform::Gui {
    std::shared_ptr<platform::Waker> w = std::make_shared<platform::Waker>();
    bool closed = false;
    std::optional<Rect> monitor, inner, outer;
    std::vector<std::array<float, 2>> inner_sizes, positions, min_sizes;

    std::shared_ptr<platform::Waker> waker() override { return w; }
    double input_time() const override { return 0; }
    void set_title(std::string_view) override {}
    void set_on_top(bool) override {}
    void set_min_size(float w, float h) override { min_sizes.push_back({w, h}); }
    void close() override { closed = true; }
    std::optional<Rect> monitor_area() override { return monitor; }
    std::optional<Rect> inner_rect() override { return inner; }
    std::optional<Rect> outer_rect() override { return outer; }
    void set_inner_size(float w, float h) override { inner_sizes.push_back({w, h}); }
    void set_outer_position(float x, float y) override { positions.push_back({x, y}); }
};

using fakes::NoAudio;

model::Cue cue(const char* time, const char* label = "") {
    model::Cue c = model::Cue::defaults();
    c.time = time;
    c.label = label;
    return c;
}

platform::KeyEvent press(int key, int mods = 0) { return {key, 0, GLFW_PRESS, mods}; }
constexpr int CTRL = GLFW_MOD_CONTROL, SHIFT = GLFW_MOD_SHIFT;

using fixtures::TempDir;

class Shell : public ::testing::Test {
public:  // the rows of a table reach into the fixture
    void SetUp() override {
        quit_guard::reset_for_tests();
        menu::reset_for_tests();
        settings_file = (dir.path / "settings.json").string();
    }
    void TearDown() override {
        app.reset();
        quit_guard::reset_for_tests();
        menu::reset_for_tests();
    }

    // A record on `s` (in English unless `keep_lang`), drawn for two frames.
    void start(model::Settings s, bool keep_lang = false) {
        app.reset();
        menu::reset_for_tests();
        quit_guard::reset_for_tests();
        gui.closed = false;
        gui.w = std::make_shared<platform::Waker>();
        dialogs = std::make_shared<ScriptedDialogs>();
        if (!keep_lang) s.lang = "en";
        auto text = model_json::to_text(s);
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(fsutil::write_file(settings_file, *text).ok());
        app::Args args;
        args.settings = settings_file;
        app = app::App::create(gui, std::move(args), [this] { return clock; }, &audio);
        app->dialogs = dialogs;
        h.frame_bare([this] { draw(); });
        h.frames(1);
        settle();
    }
    void draw() {
        app->update(gui, h.input());
        if (!with_field) return;
        ImGui::SetNextWindowPos(ImVec2(600, 700));
        ImGui::SetNextWindowSize(ImVec2(300, 80));
        ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::input_text("##note", field);
        field_rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        ImGui::End();
    }
    // Opens the menus along `path` and clicks its last item; two frames follow for the action.
    void click_menu(const std::vector<std::string>& path) {
        for (const std::string& t : path) ASSERT_TRUE(h.click_text(t)) << t << "\n" << h.all_text();
        h.frames(2);
    }
    void key(platform::KeyEvent e) {
        h.key_event(e);
        h.frames(2);
    }
    // The log lines posted since the last call.
    std::vector<worker::LogLine> settle() {
        std::string marker = "-- mark " + std::to_string(++marks);
        app->post_log(marker, false);
        for (int i = 0; i < 500; ++i) {
            auto log = app->worker.shared->copy().log;  // newest first
            for (size_t at = 0; at < log.size(); ++at) {
                if (log[at].text != marker) continue;
                std::vector<worker::LogLine> out;
                for (size_t j = at + 1; j < log.size() && log[j].text.rfind("-- mark ", 0) != 0; ++j)
                    out.insert(out.begin(), log[j]);
                return out;
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the worker never showed " << marker;
        return {};
    }
    std::string path(const char* name) const { return (dir.path / name).string(); }
    std::string project_with(const char* name, std::vector<model::Cue> cues) {
        project::Show show = project::Show::from_settings(model::Settings{});
        show.cues = std::move(cues);
        EXPECT_TRUE(project::write(path(name), show).ok());
        return path(name);
    }
    // Settings with a project whose cue list was edited after it was saved.
    model::Settings edited_project() {
        model::Settings s;
        s.project = project_with("show.brlx", {cue("00:00:01:00", "saved")});
        s.savedHash = project::read(*s.project)->hash();
        s.cues = {cue("00:00:01:00", "edited")};
        return s;
    }

    ui_test::Harness h{i18n::Lang::En};
    TempDir dir;
    std::string settings_file;
    FakeGui gui;
    NoAudio audio;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    app::Instant clock = app::Instant{} + 100s;
    bool with_field = false;
    std::string field;
    ui_test::Rect field_rect{};
    int marks = 0;
    std::unique_ptr<app::App> app;
};

}  // namespace

// ---- Menu bar and key equivalents ----

TEST_F(Shell, EveryMenuItemAndShortcutReachesItsAction) {
    const std::string project = project_with("recent.brlx", {cue("00:00:02:00")});
    using Check = std::function<void(Shell&)>;
    struct Row {
        std::vector<std::string> path;
        std::optional<platform::KeyEvent> key;
        std::function<model::Settings()> settings;
        Check check;
    };
    auto plain = [] { return model::Settings{}; };
    auto saved_kind = [](Shell& t) { return t.dialogs->calls.empty() ? -1 : int(t.dialogs->calls.back().kind); };
    const std::vector<Row> rows = {
        {{"File", "New Project"}, press(GLFW_KEY_N, CTRL),
         [] {
             model::Settings s;
             s.cues = {cue("00:00:01:00")};
             return s;
         },
         [](Shell& t) { EXPECT_EQ(t.app->modal, app::Modal{app::Modal::UnsavedChanges{app::PendingAction::New{}}}); }},
        {{"File", "Open…"}, press(GLFW_KEY_O, CTRL), plain,
         [&](Shell& t) { EXPECT_EQ(saved_kind(t), int(ScriptedDialogs::Kind::Open)); }},
        {{"File", "Open Recent", "recent.brlx"}, std::nullopt,
         [&] {
             model::Settings s;
             s.recent = {project};
             return s;
         },
         [&](Shell& t) {
             EXPECT_EQ(t.app->settings.project, project);
             EXPECT_EQ(t.app->settings.cues.size(), 1u);
         }},
        {{"File", "Open Recent", "Clear Menu"}, std::nullopt,
         [&] {
             model::Settings s;
             s.recent = {project};
             return s;
         },
         [](Shell& t) { EXPECT_TRUE(t.app->settings.recent.empty()); }},
        {{"File", "Save"}, press(GLFW_KEY_S, CTRL), plain,
         [&](Shell& t) { EXPECT_EQ(saved_kind(t), int(ScriptedDialogs::Kind::Save)); }},  // untitled: Save As
        {{"File", "Save As…"}, press(GLFW_KEY_S, CTRL | SHIFT), plain,
         [&](Shell& t) { EXPECT_EQ(saved_kind(t), int(ScriptedDialogs::Kind::Save)); }},
        {{"File", "Auto Backups…"}, std::nullopt, plain, [](Shell& t) { EXPECT_TRUE(t.app->show_backups); }},
        {{"File", "Close Window"}, press(GLFW_KEY_W, CTRL), plain, [](Shell& t) { EXPECT_TRUE(t.gui.closed); }},
        {{"BRELLOX", "Advanced Settings…"}, press(GLFW_KEY_COMMA, CTRL), plain,
         [](Shell& t) { EXPECT_TRUE(t.app->show_advanced); }},
        {{"BRELLOX", "Check for Updates…"}, std::nullopt, plain,
         [](Shell& t) {
             EXPECT_TRUE(t.app->show_update);
             EXPECT_EQ(t.app->last_update_check, t.clock);
             // The check itself starts: the window shows it running or already over.
             EXPECT_NE(t.app->updater.state(), updater::State{updater::Idle{}});
             EXPECT_TRUE(t.h.has("Software Update"));
         }},
        {{"BRELLOX", "About BRELLOX"}, std::nullopt, plain,
         [](Shell& t) {
             EXPECT_TRUE(t.app->show_about);
             EXPECT_TRUE(t.h.has("0.6.5"));
         }},
        {{"BRELLOX", "Language", "繁體中文"}, std::nullopt, plain,
         [](Shell& t) {
             EXPECT_EQ(i18n::current(), i18n::Lang::ZhHant);
             EXPECT_EQ(t.app->settings.lang, "zh");
             EXPECT_TRUE(t.h.has("檔案"));  // the bar follows
         }},
        {{"BRELLOX", "Quit BRELLOX"}, press(GLFW_KEY_Q, CTRL), plain,
         [](Shell& t) { EXPECT_TRUE(t.gui.w->exit_requested()); }},
        {{"Help", "User Guide"}, press(GLFW_KEY_SLASH, CTRL | SHIFT), plain,
         [](Shell& t) { EXPECT_EQ(t.app->guide_page, 0u); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path.back());
        start(r.settings());
        click_menu(r.path);
        r.check(*this);
        if (!r.key) continue;
        SCOPED_TRACE("by its key");
        start(r.settings());
        key(*r.key);
        r.check(*this);
    }
}

TEST_F(Shell, MenuUnderTheLockAndWhileADialogIsOpen) {
    model::Settings s;
    s.locked = true;
    s.cues = {cue("00:00:01:00")};
    s.recent = {path("a.brlx")};
    start(s);
    // The document items are off; the key equivalents do nothing; Save still works.
    for (int k : {GLFW_KEY_N, GLFW_KEY_O}) key(press(k, CTRL));
    EXPECT_FALSE(app->modal.has_value());
    EXPECT_TRUE(dialogs->calls.empty());
    key(press(GLFW_KEY_S, CTRL));
    EXPECT_EQ(dialogs->calls.size(), 1u);

    // With a dialog open, actions are dropped.
    app->set_show_lock(false);
    app->modal = app::Modal::UnsavedChanges{app::PendingAction::New{}};
    h.frames(2);
    key(press(GLFW_KEY_COMMA, CTRL));
    EXPECT_FALSE(app->show_advanced);
    // Clicks cannot reach the bar under the dialog's backdrop.
    h.click_text("BRELLOX");
    EXPECT_FALSE(h.has("About BRELLOX"));
}

TEST_F(Shell, MenusAndDialogsShowEveryCharacterInEveryLanguage) {
    for (i18n::Lang lang : i18n::ALL_LANGS) {
        SCOPED_TRACE(i18n::code(lang));
        model::Settings s;
        s.lang = i18n::code(lang);
        s.recent = {"/shows/演出/第一場.brlx", "/shows/b/第一場.brlx"};
        s.cues = {cue("00:00:01:00", "安可曲")};
        start(s, true);
        const auto bar = menu::installed();
        ASSERT_EQ(bar.size(), 3u);
        for (const auto& m : bar) {
            // The title in the bar: the panel below may show the same word in a text of its own.
            const auto title = h.find_in("##MainMenuBar", m.title);
            ASSERT_TRUE(title) << m.title;
            h.click(title->rect.center());
            ASSERT_FALSE(m.items.empty()) << m.title;
            ASSERT_TRUE(h.has(m.items[0].title)) << m.items[0].title;
            EXPECT_TRUE(h.missing_glyphs().empty()) << m.title << ": " << h.missing_glyphs()[0].in_text;
            for (const auto& item : m.items) {
                if (item.kind != menu::Item::Kind::Submenu) continue;
                const auto sub = h.find(item.title);
                ASSERT_TRUE(sub) << item.title << "\n" << h.all_text();
                h.move(sub->rect.center());
                h.frames(1);
                ASSERT_FALSE(item.items.empty()) << item.title;
                EXPECT_TRUE(h.has(item.items.back().title)) << item.items.back().title;
                EXPECT_TRUE(h.missing_glyphs().empty()) << item.title << ": " << h.missing_glyphs()[0].in_text;
            }
            h.key_event(press(GLFW_KEY_ESCAPE));
            h.click(ImVec2(600, 500));
        }
        ASSERT_EQ(app->settings.cues.size(), 1u);
        const app::Modal dialogs[] = {app::Modal::UnsavedChanges{app::PendingAction::Quit{}},
                                      app::Modal::UnsavedChanges{app::PendingAction::New{}},
                                      app::Modal::ShowLockQuit{}, app::Modal::DeleteCue{app->settings.cues[0].id}};
        for (const auto& d : dialogs) {
            app->modal = d;
            h.frames(2);
            EXPECT_TRUE(h.missing_glyphs().empty()) << h.missing_glyphs()[0].in_text;
        }
        app->modal.reset();
        // A window that fits a narrow body still shows its whole title, left of the close button.
        app->show_about = true;
        h.frames(2);
        const std::string title = i18n::pick("關於 BRELLOX", "About BRELLOX");
        const auto drawn = h.find(title);
        const ImGuiWindow* about = ImGui::FindWindowByName("###about");
        ASSERT_TRUE(drawn && about) << title;
        EXPECT_LE(drawn->rect.max.x, about->Pos.x + about->Size.x - ImGui::GetFontSize()) << title;
        app->show_about = false;
    }
}

// ---- Undo and redo keys ----

TEST_F(Shell, UndoAndRedoKeysInAndOutOfATextField) {
    start({});
    auto edit = [&](const char* label) {
        auto before = app->settings.cues;
        app->settings.cues.push_back(cue("00:00:01:00", label));
        app->commit_cues(before, "add");
    };
    edit("one");
    edit("two");
    auto labels = [&] {
        std::string out;
        for (const auto& c : app->settings.cues) out += c.label + ";";
        return out;
    };
    ASSERT_EQ(labels(), "one;two;");

    struct Step {
        platform::KeyEvent key;
        const char* want;
    } steps[] = {
        {press(GLFW_KEY_Z, CTRL), "one;"},          // undo
        {press(GLFW_KEY_Z, CTRL), ""},              // undo
        {press(GLFW_KEY_Z, CTRL | SHIFT), "one;"},  // redo, not undo
        {press(GLFW_KEY_Y, CTRL), "one;two;"},      // redo
        {press(GLFW_KEY_Y, CTRL), "one;two;"},      // nothing left to redo
        {press(GLFW_KEY_Z, CTRL | GLFW_MOD_ALT), "one;two;"},  // not the shortcut
    };
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(labels(), s.want) << s.key.key << " " << s.key.mods;
    }

    // In a text field the keys are the field's: its own undo takes back the typing, the cue list stays.
    with_field = true;
    h.frames(1);
    h.click(field_rect.center());
    h.type("abc");
    EXPECT_EQ(field, "abc");
    h.key_event(press(GLFW_KEY_Z, CTRL));
    h.key(ImGuiKey_Z, ui_test::Ctrl);
    EXPECT_EQ(labels(), "one;two;");
    EXPECT_NE(field, "abc");
    h.key_event(press(GLFW_KEY_Y, CTRL));
    h.frames(2);
    EXPECT_EQ(labels(), "one;two;");

    // Out of the field again (Escape lets it go), the keys undo the list.
    h.key(ImGuiKey_Escape);
    h.frames(1);
    key(press(GLFW_KEY_Z, CTRL));
    EXPECT_EQ(labels(), "one;");

    // Under the show lock nothing is undone.
    app->set_show_lock(true);
    key(press(GLFW_KEY_Z, CTRL));
    EXPECT_EQ(labels(), "one;");
}

// ---- Close request and quit ----

TEST_F(Shell, CloseRequestWithUnsavedChangesAsksAndEachAnswerDoesItsPart) {
    enum class Answer { Cancel, NotNow, Save, Escape, Backdrop };
    struct Case {
        Answer answer;
        bool closes;
        bool saved;
    } cases[] = {
        {Answer::Cancel, false, false},  {Answer::NotNow, true, false},    {Answer::Save, true, true},
        {Answer::Escape, false, false},  {Answer::Backdrop, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        start(edited_project());
        ASSERT_TRUE(app->settings.project);
        const std::string file = *app->settings.project;
        const std::string before = fixtures::slurp(file);
        h.input().close_requested = true;
        h.frames(1);
        h.input().close_requested = false;
        h.frames(1);
        EXPECT_FALSE(gui.closed);
        ASSERT_TRUE(h.has("“show” has unsaved changes")) << h.all_text();
        EXPECT_TRUE(h.has("If you don't save, the changes stay on this computer"));
        EXPECT_FALSE(h.has("Don't save"));
        // Cancel, Not now, Save from left to right, the last at the dialog's right edge.
        auto cancel = h.find("Cancel"), later = h.find("Not now"), save = h.find("Save");
        ASSERT_TRUE(cancel && later && save);
        EXPECT_LT(cancel->rect.max.x, later->rect.min.x);
        EXPECT_LT(later->rect.max.x, save->rect.min.x);
        EXPECT_EQ(save->colour, theme::rgb(0x0b1f18));

        switch (c.answer) {
            case Answer::Cancel: h.click_text("Cancel"); break;
            case Answer::NotNow: h.click_text("Not now"); break;
            case Answer::Save: h.click(save->rect.center()); break;
            case Answer::Escape: key(press(GLFW_KEY_ESCAPE)); break;
            case Answer::Backdrop: h.click(ImVec2(20, 800)); break;
        }
        h.frames(2);
        EXPECT_FALSE(app->modal.has_value());
        EXPECT_FALSE(h.has("has unsaved changes"));
        EXPECT_EQ(gui.closed, c.closes);
        EXPECT_EQ(quit_guard::QUIT_CONFIRMED.load(), c.closes);
        EXPECT_EQ(fixtures::slurp(file) != before, c.saved);
        EXPECT_EQ(app->project_dirty(), !c.saved);
    }
}

TEST_F(Shell, UnsavedChangesBeforeANewShowAndAnUntitledSave) {
    // An untitled show with cues: New asks with "Don't save", which starts the new show.
    model::Settings s;
    s.cues = {cue("00:00:01:00")};
    start(s);
    key(press(GLFW_KEY_N, CTRL));
    ASSERT_TRUE(h.has("“Untitled” has unsaved changes")) << h.all_text();
    EXPECT_TRUE(h.has("use Backups to get it back"));
    EXPECT_FALSE(h.has("Not now"));
    h.click_text("Don't save");
    h.frames(1);
    EXPECT_TRUE(app->settings.cues.empty());

    // Save asks for a path first; cancelling it runs nothing.
    app->settings.cues = {cue("00:00:01:00")};
    key(press(GLFW_KEY_N, CTRL));
    h.click_text("Save");
    h.frames(2);
    EXPECT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(app->settings.cues.size(), 1u);
    EXPECT_FALSE(app->after_save.has_value());
    EXPECT_FALSE(app->modal.has_value());
}

TEST_F(Shell, SystemQuitWithUnsavedChangesAsksThroughTheSameDialog) {
    start(edited_project());
    quit_guard::install(gui.w);
    EXPECT_EQ(quit_guard::should_terminate(), quit_guard::Reply::TerminateCancel);
    h.frames(2);
    ASSERT_TRUE(h.has("has unsaved changes"));
    // A second request while it is open is dropped; the dialog stays.
    EXPECT_EQ(quit_guard::should_terminate(), quit_guard::Reply::TerminateCancel);
    h.frames(2);
    EXPECT_TRUE(h.has("has unsaved changes"));
    h.click_text("Not now");
    h.frames(1);
    EXPECT_TRUE(gui.closed);
    // Confirmed: a later request goes through at once.
    EXPECT_EQ(quit_guard::should_terminate(), quit_guard::Reply::TerminateNow);
}

TEST_F(Shell, QuitUnderTheShowLockIsRefusedWithItsDialog) {
    model::Settings s;
    s.locked = true;
    start(s);
    struct Case {
        const char* how;
        std::function<void()> ask;
    } asks[] = {
        {"system quit", [&] { EXPECT_EQ(quit_guard::should_terminate(), quit_guard::Reply::TerminateCancel); }},
        {"Ctrl+Q", [&] { h.key_event(press(GLFW_KEY_Q, CTRL)); }},
        {"close button", [&] { h.input().close_requested = true; }},
        {"Ctrl+W", [&] { h.key_event(press(GLFW_KEY_W, CTRL)); }},
    };
    for (const auto& a : asks) {
        SCOPED_TRACE(a.how);
        a.ask();
        h.frames(1);
        h.input().close_requested = false;
        h.frames(2);
        ASSERT_TRUE(h.has("Show lock is on: can't quit")) << h.all_text();
        EXPECT_TRUE(h.has("release the show lock first"));
        EXPECT_FALSE(gui.closed);
        EXPECT_FALSE(gui.w->exit_requested());
        // Return closes it; the lock stays.
        key(press(GLFW_KEY_ENTER));
        h.frames(1);
        EXPECT_FALSE(app->modal.has_value());
        EXPECT_TRUE(app->settings.locked);
    }
    // Escape closes it too; "Release lock" turns the lock off but does not quit.
    quit_guard::should_terminate();
    h.frames(3);
    key(press(GLFW_KEY_ESCAPE));
    EXPECT_FALSE(app->modal.has_value());
    quit_guard::should_terminate();
    h.frames(3);
    h.click_text("Release lock");
    h.frames(1);
    EXPECT_FALSE(app->settings.locked);
    EXPECT_FALSE(app->modal.has_value());
    EXPECT_FALSE(gui.closed);
}

// ---- A quit signal while a file dialog is open ----

namespace {

// File dialogs that get a quit signal while they are open, then answer as scripted.
struct SignalledDialogs final : platform::FileDialogs {
    ScriptedDialogs script;
    std::function<void()> meanwhile;
    std::optional<std::string> open_file(const platform::FileDialog& d) override {
        meanwhile();
        return script.open_file(d);
    }
    std::optional<std::string> save_file(const platform::FileDialog& d) override {
        meanwhile();
        return script.save_file(d);
    }
    std::optional<std::string> choose_folder(const platform::FileDialog& d) override {
        meanwhile();
        return script.choose_folder(d);
    }
};

}  // namespace

TEST_F(Shell, AQuitSignalDuringAFileDialogWaitsUntilItsAnswerIsApplied) {
    const std::string imported = path("cues.json");
    ASSERT_TRUE(fsutil::write_file(imported, model::export_cues({cue("00:00:09:00", "imported")})).ok());
    struct Case {
        const char* what;
        model::Settings settings;
        std::function<void(Shell&)> open;  // opens the dialog
        std::optional<std::string> answer;
        std::function<void(Shell&)> check;
    };
    model::Settings with_cue;
    with_cue.cues = {cue("00:00:01:00", "kept")};
    const std::string other = project_with("other.brlx", {cue("00:00:05:00", "other")});
    const Case cases[] = {
        {"save as", with_cue, [](Shell& t) { t.h.key_event(press(GLFW_KEY_S, CTRL | SHIFT)); }, path("saved.brlx"),
         [this](Shell& t) {
             EXPECT_EQ(t.app->settings.project, path("saved.brlx"));
             auto saved = project::read(path("saved.brlx"));
             ASSERT_TRUE(saved.ok());
             ASSERT_EQ(saved->cues.size(), 1u);
             EXPECT_EQ(saved->cues[0].label, "kept");
         }},
        {"open", model::Settings{}, [](Shell& t) { t.h.key_event(press(GLFW_KEY_O, CTRL)); }, other,
         [&](Shell& t) {
             EXPECT_EQ(t.app->settings.project, other);
             ASSERT_EQ(t.app->settings.cues.size(), 1u);
             EXPECT_EQ(t.app->settings.cues[0].label, "other");
         }},
        {"import", model::Settings{}, [](Shell& t) { t.app->import_cues_from_file(); }, imported,
         [](Shell& t) {
             ASSERT_EQ(t.app->settings.cues.size(), 1u);
             EXPECT_EQ(t.app->settings.cues[0].label, "imported");
         }},
        {"save as, cancelled", with_cue, [](Shell& t) { t.h.key_event(press(GLFW_KEY_S, CTRL | SHIFT)); },
         std::nullopt, [](Shell& t) { EXPECT_FALSE(t.app->settings.project.has_value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.settings);
        quit_guard::install(gui.w);
        auto signalled = std::make_shared<SignalledDialogs>();
        signalled->script.answers = {c.answer};
        int signals = 0;
        // As the program's quit-signal thread does, while the dialog holds the frame.
        signalled->meanwhile = [&] {
            ++signals;
            quit_guard::request_quit(*gui.w);
        };
        app->dialogs = signalled;
        c.open(*this);
        // The loop: a frame at a time, until an exit is asked for or the window closes.
        for (int i = 0; i < 6 && !gui.w->exit_requested() && !gui.closed; ++i) h.frames(1);
        EXPECT_EQ(signals, 1);
        EXPECT_TRUE(gui.w->exit_requested() || gui.closed) << "the quit was lost";
        c.check(*this);
    }

    // A quit already let through: no dialog opens in what is left of the frame.
    start(with_cue);
    quit_guard::request_quit(*gui.w);
    ASSERT_TRUE(gui.w->exit_requested());
    app->save_as();
    EXPECT_TRUE(dialogs->calls.empty());
}

// ---- Delete cue ----

TEST_F(Shell, DeleteCueDialog) {
    model::Settings s;
    model::Cue full = cue("00:01:02:03", "Encore");
    full.num = "12";
    full.color = 3;
    full.action = model::Action::Clip;
    model::Cue bare = cue("00:02:00:00");
    s.cues = {full, bare};
    start(s);

    auto ask = [&](const model::Cue& c) {
        app->modal = app::Modal::DeleteCue{c.id};
        h.frames(2);
    };
    ask(full);
    // What the dialog draws, not the cue's row in the list behind it.
    const char* dialog = "##modal";
    ASSERT_TRUE(h.has_in(dialog, "Delete this cue?")) << h.all_text();
    ASSERT_TRUE(h.has_in(dialog, "●"));
    EXPECT_EQ(h.find_in(dialog, "●")->colour, theme::rgb(0xfacc15));
    EXPECT_TRUE(h.has_in(dialog, "#12"));
    ASSERT_TRUE(h.has_in(dialog, "00:01:02:03"));
    EXPECT_EQ(h.find_in(dialog, "00:01:02:03")->colour, theme::rgb(0xffffff));
    EXPECT_TRUE(h.has_in(dialog, "Play clip"));
    EXPECT_TRUE(h.has_in(dialog, "Encore"));
    EXPECT_TRUE(h.has_in(dialog, "You can undo with Ctrl+Z"));
    const auto deletes = h.find_all_in(dialog, "Delete");
    ASSERT_FALSE(deletes.empty()) << h.all_text();
    EXPECT_EQ(deletes.back().colour, theme::rgb(0xffffff));  // the button
    EXPECT_TRUE(h.missing_glyphs().empty());

    // Escape and Cancel keep the cue.
    key(press(GLFW_KEY_ESCAPE));
    EXPECT_FALSE(app->modal.has_value());
    ask(full);
    const auto cancel = h.find_in(dialog, "Cancel");
    ASSERT_TRUE(cancel) << h.all_text();
    h.click(cancel->rect.center());
    EXPECT_EQ(app->settings.cues.size(), 2u);

    // A cue without colour, number or note: its time and action only. Return deletes, as one undo step.
    ask(bare);
    EXPECT_FALSE(h.has_in(dialog, "●"));
    EXPECT_FALSE(h.has_in(dialog, "#"));
    EXPECT_TRUE(h.has_in(dialog, "00:02:00:00"));
    EXPECT_TRUE(h.has_in(dialog, "Play column"));
    app->edit_buffers[bare.id] = "00:02";
    key(press(GLFW_KEY_ENTER));
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_FALSE(app->edit_buffers.count(bare.id));
    key(press(GLFW_KEY_Z, CTRL));
    EXPECT_EQ(app->settings.cues.size(), 2u);

    // The Delete button.
    ask(full);
    const auto delete_button = h.find_all_in(dialog, "Delete");
    ASSERT_FALSE(delete_button.empty()) << h.all_text();
    h.click(delete_button.back().rect.center());
    h.frames(1);
    EXPECT_EQ(app->settings.cues.size(), 1u);
    settle();

    // The cue went away meanwhile: the dialog closes and deletes nothing.
    ask(bare);
    app->settings.cues.clear();
    h.frames(2);
    EXPECT_FALSE(app->modal.has_value());

    // Turning the lock on closes it; confirmed under the lock, it refuses.
    app->settings.cues = {bare};
    ask(bare);
    app->set_show_lock(true);
    h.frames(2);
    EXPECT_FALSE(app->modal.has_value());
    EXPECT_FALSE(h.has("Delete this cue?"));
    settle();
    app->modal = app::Modal::DeleteCue{bare.id};  // asked before the lock went on
    h.frames(2);
    key(press(GLFW_KEY_ENTER));
    EXPECT_EQ(app->settings.cues.size(), 1u);
    auto log = settle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "Show lock is on: the cue list can't be changed");
    EXPECT_FALSE(log[0].error);
}

// ---- The show lock's focus drop ----

TEST_F(Shell, DialogsSurviveTheShowLocksFocusDrop) {
    // A text field is being edited when the lock goes on: it lets go; an open dialog stays.
    with_field = true;
    start(edited_project());
    h.click(field_rect.center());
    h.type("x");
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    h.input().close_requested = true;
    h.frames(1);
    h.input().close_requested = false;
    h.frames(1);
    ASSERT_TRUE(h.has("has unsaved changes"));
    app->set_show_lock(true);
    for (int i = 0; i < 3; ++i) {  // not even one frame without it
        h.frames(1);
        EXPECT_TRUE(h.has("has unsaved changes")) << "frame " << i;
    }
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(app->modal, app::Modal{app::Modal::UnsavedChanges{app::PendingAction::Quit{}}});
    h.click_text("Cancel");
    h.frames(1);
    EXPECT_FALSE(app->modal.has_value());

    // The show-lock dialog too.
    quit_guard::should_terminate();
    h.frames(2);
    app->set_show_lock(true);
    for (int i = 0; i < 3; ++i) {
        h.frames(1);
        EXPECT_TRUE(h.has("Show lock is on: can't quit")) << "frame " << i;
    }
}

// ---- Zoom and fit ----

TEST_F(Shell, TheFirstFrameFitPlacesTheWindowInsideTheWorkArea) {
    // Work areas that do not start at the screen's corner: below a 120-point top panel, and a second
    // monitor right of a 1920-point first one. The window of 1240 × 840 with a 28-point title bar.
    struct Case {
        const char* name;
        platform::Gui::Rect area;
        std::array<float, 2> size, pos;
    } cases[] = {
        {"below a panel", {0, 120, 1280, 920}, {1240, 700}, {20, 132}},
        {"second monitor", {1920, 0, 3200, 800}, {1240, 700}, {1940, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui.monitor = c.area;
        gui.inner = platform::Gui::Rect{c.area.x0, c.area.y0 + 28, c.area.x0 + 1240, c.area.y0 + 868};
        gui.outer = platform::Gui::Rect{c.area.x0, c.area.y0, c.area.x0 + 1240, c.area.y0 + 868};
        gui.inner_sizes.clear();
        gui.positions.clear();
        start({});
        ASSERT_EQ(gui.inner_sizes.size(), 1u);
        EXPECT_FLOAT_EQ(gui.inner_sizes[0][0], c.size[0]);
        EXPECT_FLOAT_EQ(gui.inner_sizes[0][1], c.size[1]);
        ASSERT_EQ(gui.positions.size(), 1u);
        EXPECT_FLOAT_EQ(gui.positions[0][0], c.pos[0]);
        EXPECT_FLOAT_EQ(gui.positions[0][1], c.pos[1]);
        // The window lies within the work area.
        EXPECT_GE(gui.positions[0][0], c.area.x0);
        EXPECT_GE(gui.positions[0][1], c.area.y0);
        EXPECT_LE(gui.positions[0][0] + c.size[0], c.area.x1);
        EXPECT_LE(gui.positions[0][1] + 28 + c.size[1], c.area.y1);
    }
}

// A zoom change rebuilds the fonts before the frame; what the build read and freed is given back
// by a frame a second later. The hook asks for that frame, so an idle window gets it without
// input, and asks for nothing once it is given back.
TEST_F(Shell, AFontRebuildAsksForTheFrameThatGivesItsMemoryBack) {
    model::Settings s;
    s.autoUpdate = false;
    start(s);
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize, scale = io.DisplayFramebufferScale;
    auto hook = [&](ImVec2 size) {
        platform::Frame f;
        io.DisplaySize = size;
        io.DisplayFramebufferScale = ImVec2(1, 1);
        app->raw_input_hook(gui, f, io);
    };
    hook(ImVec2(1240, 600));  // a zoom of its own, whatever the fonts were built for before
    const auto far = platform::Waker::Clock::now() + 1h;
    gui.w->take_due(far);

    const auto before = platform::Waker::Clock::now();
    hook(ImVec2(1240, 560));  // another zoom: rebuilt
    const auto after = platform::Waker::Clock::now();
    auto due = gui.w->deadline();
    ASSERT_TRUE(due) << "no frame asked for";
    EXPECT_GE(*due, before + 1s);
    EXPECT_LE(*due, after + 1s);

    std::this_thread::sleep_until(*due);
    ASSERT_TRUE(gui.w->take_due(platform::Waker::Clock::now()));
    hook(ImVec2(1240, 560));  // that frame: given back
    EXPECT_FALSE(theme::release_due());
    EXPECT_FALSE(gui.w->deadline()) << "a frame asked for after the memory was given back";
    hook(ImVec2(1240, 560));
    EXPECT_FALSE(gui.w->deadline());
    io.DisplaySize = display;
    io.DisplayFramebufferScale = scale;
}

TEST_F(Shell, ZoomBeforeEachFrameAndTheFirstFrameFit) {
    gui.monitor = platform::Gui::Rect{0, 0, 1280, 800};
    gui.inner = platform::Gui::Rect{0, 28, 1240, 868};
    gui.outer = platform::Gui::Rect{0, 0, 1240, 868};
    start({});
    // The first frame fitted the window: 1240 × 700 at (20, 12), once.
    EXPECT_TRUE(app->fitted);
    ASSERT_EQ(gui.inner_sizes.size(), 1u);
    EXPECT_FLOAT_EQ(gui.inner_sizes[0][0], 1240);
    EXPECT_FLOAT_EQ(gui.inner_sizes[0][1], 700);
    ASSERT_EQ(gui.positions.size(), 1u);
    EXPECT_FLOAT_EQ(gui.positions[0][0], 20);
    EXPECT_FLOAT_EQ(gui.positions[0][1], 12);
    // The minimum size: three quarters of 1160 × (640 + the menu bar), sent once while it holds.
    ASSERT_EQ(gui.min_sizes.size(), 1u);
    EXPECT_FLOAT_EQ(gui.min_sizes[0][0], 870);
    EXPECT_FLOAT_EQ(gui.min_sizes[0][1], 498);
    app->settings.showLog = false;
    h.frames(1);
    ASSERT_EQ(gui.min_sizes.size(), 2u);
    EXPECT_FLOAT_EQ(gui.min_sizes[1][1], 498 - 38.25f);

    // The hook: a 1240 × 600 window draws at 600 / 613 (the natural height without the log), and
    // the frame's sizes and pointer come in its points.
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize, scale = io.DisplayFramebufferScale;
    platform::Frame f;
    io.DisplaySize = ImVec2(1240, 600);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.MousePos = ImVec2(300, 150);
    app->raw_input_hook(gui, f, io);
    const float z = 600.0f / 613;
    EXPECT_FLOAT_EQ(app->zoom, z);
    EXPECT_FLOAT_EQ(app->hook_zoom, 1);
    EXPECT_FLOAT_EQ(io.DisplaySize.y, 613);
    EXPECT_FLOAT_EQ(io.DisplayFramebufferScale.x, z);
    EXPECT_FLOAT_EQ(io.MousePos.x, 300 / z);
    // The same window on the next frame keeps the zoom.
    io.DisplaySize = ImVec2(1240, 600);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    app->raw_input_hook(gui, f, io);
    EXPECT_FLOAT_EQ(app->zoom, z);
    EXPECT_FLOAT_EQ(app->hook_zoom, z);
    // Very small: 0.75; large: 1.
    for (auto [w, hgt, want] : {std::tuple{400.0f, 300.0f, 0.75f}, std::tuple{2000.0f, 1400.0f, 1.0f}}) {
        io.DisplaySize = ImVec2(w, hgt);
        io.DisplayFramebufferScale = ImVec2(1, 1);
        app->raw_input_hook(gui, f, io);
        EXPECT_FLOAT_EQ(app->zoom, want);
    }
    io.DisplaySize = display;
    io.DisplayFramebufferScale = scale;
}
