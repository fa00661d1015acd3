// The show as a document, through scripted file dialogs: save, save as, open, new and the guard
// before them, undo and redo, the show lock, cue list export and import, backups and their restore,
// the recent list, and the frame's step that takes a dialog's result.
#include <gtest/gtest.h>
#include <imgui.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app.h"
#include "app_fakes.h"
#include "fixtures.h"
#include "fsutil.h"
#include "ltc_signal.h"
#include "model_json.h"
#include "quit_guard.h"
#include "settings_file.h"
#include "ui/cue_list.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ScriptedDialogs;

namespace {

// Keeps the data folder and caches out of the real home folder.
const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-docs-home");
    return true;
}();

struct FakeGui : platform::Gui {
    std::shared_ptr<platform::Waker> w = std::make_shared<platform::Waker>();
    bool closed = false;

    std::shared_ptr<platform::Waker> waker() override { return w; }
    double input_time() const override { return 0; }
    void set_title(std::string_view) override {}
    void set_on_top(bool) override {}
    void set_min_size(float, float) override {}
    void close() override { closed = true; }
};

using fakes::NoAudio;

model::Cue cue(const char* time, const char* label = "") {
    model::Cue c = model::Cue::defaults();
    c.time = time;
    c.label = label;
    return c;
}

std::vector<std::string> times_of(const std::vector<model::Cue>& cues) {
    std::vector<std::string> out;
    for (const auto& c : cues) out.push_back(c.time);
    return out;
}

size_t files_under(const fs::path& p) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p, ec); it != fs::recursive_directory_iterator(); ++it)
        n += it->is_regular_file();
    return n;
}

using fixtures::slurp;
using fixtures::TempDir;
using Log = std::vector<worker::LogLine>;

class Docs : public ::testing::Test {
protected:
    void SetUp() override {
        quit_guard::reset_for_tests();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1240, 840);
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        settings_file = (dir.path / "settings.json").string();
    }
    void TearDown() override {
        app.reset();
        ImGui::DestroyContext();
        quit_guard::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
    }

    // Starts the record on `s` (in English) with scripted dialogs.
    void start(model::Settings s, app::Args args = {}) {
        s.lang = "en";
        auto text = model_json::to_text(s);
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(fsutil::write_file(settings_file, *text).ok());
        args.settings = settings_file;
        app = app::App::create(gui, std::move(args), [this] { return clock; }, &audio);
        app->dialogs = dialogs;
        frame();
        settle();  // the start-up lines are not the tests' business
    }
    void frame(platform::Frame f = {}) {
        ImGui::NewFrame();
        app->update(gui, f);
        ImGui::EndFrame();
    }
    // The log lines posted since the last call, oldest first: a marker line is posted and waited for.
    Log settle() {
        std::string marker = "-- mark " + std::to_string(++marks);
        app->post_log(marker, false);
        for (int i = 0; i < 500; ++i) {
            auto log = app->worker.shared->copy().log;  // newest first
            for (size_t at = 0; at < log.size(); ++at) {
                if (log[at].text != marker) continue;
                Log out;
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
    // A project file holding `cues` (and the defaults for the rest), written as the program would.
    std::string project_with(const char* name, std::vector<model::Cue> cues, model::FpsMode fps = model::FpsMode::Auto) {
        project::Show show = project::Show::from_settings(model::Settings{});
        show.cues = std::move(cues);
        show.fps = fps;
        EXPECT_TRUE(project::write(path(name), show).ok());
        return path(name);
    }

    TempDir dir;
    std::string settings_file;
    FakeGui gui;
    NoAudio audio;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    app::Instant clock = app::Instant{} + 100s;
    std::unique_ptr<app::App> app;
    int marks = 0;
};

worker::LogLine ln(std::string text, bool error = false) { return worker::LogLine{"", std::move(text), error}; }

// Log lines compared without their time.
void expect_log(const Log& got, const Log& want) {
    ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "" : got.back().text);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].error, want[i].error) << got[i].text;
    }
}

}  // namespace

// ---- Save, open, new ----

TEST_F(Docs, SaveAsThenOpenRoundTripsTheProjectFile) {
    model::Settings s;
    s.cues = {cue("00:00:10:00", "b"), cue("00:00:05:00", "a")};
    s.host = "10.0.0.9";
    s.fps = model::FpsMode::Fps25;
    start(s);

    // An untitled show: Save asks for a path first; the name typed without the extension gets it.
    dialogs->answers = {path("show")};
    app->save();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    platform::FileDialog want;
    want.title = "Save project as";
    want.filters = {{"BRELLOX project", {"brlx"}}};
    want.default_name = "未命名.brlx";
    want.extension = "brlx";
    EXPECT_EQ(dialogs->calls[0].kind, ScriptedDialogs::Kind::Save);
    EXPECT_EQ(dialogs->calls[0].dialog, want);
    EXPECT_FALSE(fs::exists(path("show.brlx")));  // written by the next frame, from the result
    frame();
    const std::string file = path("show.brlx");
    project::Show saved = project::Show::from_settings(app->settings);
    EXPECT_EQ(slurp(file), project::to_text(saved));
    EXPECT_EQ(app->settings.project, file);
    EXPECT_EQ(app->settings.savedHash, saved.hash());
    EXPECT_EQ(app->settings.recent, std::vector<std::string>{file});
    EXPECT_TRUE(app->show_unchanged());
    EXPECT_TRUE(app->settings_dirty_at.has_value());
    EXPECT_FALSE(app->dialog_rx.has_value());
    EXPECT_EQ(files_under(dir.path / "backups/show"), 1u);  // the saved show is backed up too
    expect_log(settle(), {ln("Saved " + file)});

    // Save again: no dialog, the same file; Save As starts in its folder and offers its name.
    app->settings.host = "10.0.0.10";
    app->save();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(project::read(file)->host, "10.0.0.10");
    dialogs->answers = {std::nullopt};
    app->save_as();
    ASSERT_EQ(dialogs->calls.size(), 2u);
    EXPECT_EQ(dialogs->calls.back().dialog.start_folder, dir.path.string());
    EXPECT_EQ(dialogs->calls.back().dialog.default_name, "show.brlx");
    frame();
    expect_log(settle(), {ln("Saved " + file)});

    // New: the show is cleared, frame rate, host and options stay; the old show was backed up.
    size_t backups = files_under(dir.path / "backups/show");
    app->request_action(app::PendingAction::New{});
    EXPECT_TRUE(app->settings.cues.empty());
    EXPECT_FALSE(app->settings.project || app->settings.savedHash);
    EXPECT_EQ(app->settings.host, "10.0.0.10");
    EXPECT_EQ(app->settings.fps, model::FpsMode::Fps25);
    EXPECT_EQ(files_under(dir.path / "backups/show"), backups);  // unchanged since the last backup
    expect_log(settle(), {ln("New project")});

    // An empty untitled show opens without asking; the file comes back as it was saved.
    app->settings.fps = model::FpsMode::Auto;
    dialogs->answers = {file};
    app->request_action(app::PendingAction::Open{});
    ASSERT_EQ(dialogs->calls.size(), 3u);
    const auto& open = dialogs->calls.back();
    EXPECT_EQ(open.kind, ScriptedDialogs::Kind::Open);
    EXPECT_EQ(open.dialog.filters, (std::vector<platform::FileFilter>{{"BRELLOX project", {"brlx", "quillon"}}}));
    EXPECT_EQ(open.dialog.start_folder, std::nullopt);
    frame();
    EXPECT_EQ(times_of(app->settings.cues), (std::vector<std::string>{"00:00:05:00", "00:00:10:00"}));
    EXPECT_EQ(app->settings.host, "10.0.0.10");
    EXPECT_EQ(app->settings.fps, model::FpsMode::Fps25);
    EXPECT_EQ(app->settings.project, file);
    EXPECT_TRUE(app->show_unchanged());
    EXPECT_EQ(app->backup_hash, app->show_hash());  // the frame took the opened show as its baseline
    expect_log(settle(), {ln("Opened project " + file + " (2 cues)")});
}

TEST_F(Docs, OpenAndNewTellTheWorkerTheWholeShow) {
    start({});
    // A project unlike the current show in everything the worker is told: its loss action,
    // lookahead, further Arena machines and clear address must not stay the previous show's.
    project::Show other = project::Show::from_settings(model::Settings{});
    other.host = "10.0.0.5";
    other.port = 7100;
    other.fps = model::FpsMode::Fps30;
    other.opts.lossAction = model::LossAction::ClearAll;
    other.opts.lookaheadFrames = 3;
    other.opts.extraTargets = {model::Target{true, "10.0.0.6", 7200, "wall"}};
    other.opts.clearAddress = "/composition/layers/1/clear";
    other.cues = {cue("00:00:09:00", "late"), cue("00:00:04:00", "early")};
    const std::string file = path("other.brlx");
    ASSERT_TRUE(project::write(file, other).ok());
    ASSERT_NE(app->settings.opts, other.opts);
    fakes::WorkerTap tap(*app);

    // Each of the four exactly once, with the show's values as they now stand.
    auto expect_told = [&] {
        std::vector<worker::Cmd::SetTarget> targets;
        std::vector<worker::Cmd::SetOptions> options;
        std::vector<worker::Cmd::SetCues> cue_lists;
        std::vector<worker::Cmd::SetFps> rates;
        for (worker::Cmd& c : tap.take()) {
            if (auto* t = std::get_if<worker::Cmd::SetTarget>(&c.v)) targets.push_back(std::move(*t));
            if (auto* o = std::get_if<worker::Cmd::SetOptions>(&c.v)) options.push_back(std::move(*o));
            if (auto* q = std::get_if<worker::Cmd::SetCues>(&c.v)) cue_lists.push_back(std::move(*q));
            if (auto* f = std::get_if<worker::Cmd::SetFps>(&c.v)) rates.push_back(std::move(*f));
        }
        const model::Settings& s = app->settings;
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(targets[0].host, "10.0.0.5");
        EXPECT_EQ(targets[0].port, 7100);
        ASSERT_EQ(options.size(), 1u);
        EXPECT_EQ(options[0].opts, other.opts);
        ASSERT_EQ(cue_lists.size(), 1u);
        EXPECT_EQ(cue_lists[0].cues, s.cues);
        ASSERT_EQ(rates.size(), 1u);
        EXPECT_EQ(rates[0].fps, std::optional<uint32_t>(30));
    };

    dialogs->answers = {file};
    app->request_action(app::PendingAction::Open{});
    frame();
    ASSERT_EQ(app->settings.project, file);
    EXPECT_EQ(times_of(app->settings.cues), (std::vector<std::string>{"00:00:04:00", "00:00:09:00"}));
    {
        SCOPED_TRACE("open");
        expect_told();
    }

    // New keeps the target, the options and the rate, and tells them again with the empty list.
    app->request_action(app::PendingAction::New{});
    ASSERT_TRUE(app->settings.cues.empty());
    {
        SCOPED_TRACE("new");
        expect_told();
    }
}

TEST_F(Docs, SaveAsGivesTheExtensionBeforeAskingToReplace) {
    start({});
    ASSERT_TRUE(fsutil::write_file(path("show.brlx"), "old").ok());
    auto save_as = [&](std::deque<std::optional<std::string>> answers, std::deque<bool> replace) {
        dialogs->answers = std::move(answers);
        dialogs->replace_answers = std::move(replace);
        dialogs->replace_questions.clear();
        app->save_as();
        frame();
        return settle();
    };

    // Typed without the extension: the question is about the file that would be written.
    auto log = save_as({path("show"), std::nullopt}, {false});
    EXPECT_EQ(dialogs->replace_questions, std::vector<std::string>{path("show.brlx")});
    EXPECT_EQ(slurp(path("show.brlx")), "old");
    EXPECT_FALSE(fs::exists(path("show")));
    EXPECT_FALSE(app->settings.project.has_value());
    expect_log(log, {});

    // Declined, another name, then agreed: the typed name with its own extension replaced.
    log = save_as({path("show"), path("show.brlx")}, {false, true});
    EXPECT_EQ(dialogs->replace_questions, (std::vector<std::string>{path("show.brlx"), path("show.brlx")}));
    EXPECT_EQ(slurp(path("show.brlx")), project::to_text(project::Show::from_settings(app->settings)));
    expect_log(log, {ln("Saved " + path("show.brlx"))});

    struct Case {
        const char* typed;
        const char* written;
    };
    for (const Case& c : {Case{"Show.BRLX", "Show.brlx"}, Case{"set.txt", "set.brlx"}, Case{"v1.2/show", "v1.2/show.brlx"},
                          Case{".hidden", ".hidden.brlx"}}) {
        fs::create_directories(dir.path / "v1.2");
        log = save_as({path(c.typed)}, {});
        EXPECT_TRUE(dialogs->replace_questions.empty()) << c.typed;
        EXPECT_TRUE(fs::is_regular_file(path(c.written))) << c.typed;
        expect_log(log, {ln("Saved " + path(c.written))});
    }
    // The frame gives a result its extension even when the dialog did not.
    app->deliver_dialog(app::DialogResult{app::DialogResult::SaveAs{path("raw.json")}});
    frame();
    EXPECT_TRUE(fs::is_regular_file(path("raw.brlx")));
}

TEST_F(Docs, ProjectExtensionRule) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"show.brlx", "show.brlx"}, Case{"show", "show.brlx"}, Case{"show.txt", "show.brlx"},
                          Case{"Show.BRLX", "Show.brlx"}, Case{".hidden", ".hidden.brlx"},
                          Case{"/a.b/show", "/a.b/show.brlx"}, Case{"show.brlx.bak", "show.brlx.brlx"},
                          Case{"show.", "show.brlx"}, Case{"/", "/"}}) {
        EXPECT_EQ(app::with_project_extension(c.in), c.out) << c.in;
    }
}

TEST_F(Docs, CancelledDialogsLeaveEverythingAsItWas) {
    model::Settings s;
    s.cues = {cue("00:00:01:00")};
    start(s);
    model::Settings before = app->settings;
    size_t files = files_under(dir.path);

    struct Case {
        const char* name;
        std::function<void(app::App&)> run;
    };
    const Case cases[] = {
        {"save as", [](app::App& a) { a.save_as(); }},
        {"save of an untitled show", [](app::App& a) { a.save(); }},
        {"open", [](app::App& a) { a.run_action(app::PendingAction::Open{}); }},
        {"export", [](app::App& a) { a.export_cues_to_file(); }},
        {"import", [](app::App& a) { a.import_cues_from_file(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A save asked for by the unsaved-changes dialog is off once its path dialog is cancelled.
        app->after_save = app::PendingAction::Quit{};
        dialogs->answers = {std::nullopt};
        c.run(*app);
        ASSERT_TRUE(app->dialog_rx.has_value());
        frame();
        EXPECT_FALSE(app->dialog_rx.has_value());
        EXPECT_FALSE(app->after_save.has_value());
        EXPECT_FALSE(app->close_now || gui.closed);
        EXPECT_EQ(app->settings, before);
        EXPECT_EQ(files_under(dir.path), files);
        expect_log(settle(), {});
    }

    // A newer dialog replaces an older one whose result was not taken yet.
    ASSERT_TRUE(fsutil::write_file(path("one.json"), model::export_cues({cue("00:00:09:00")})).ok());
    ASSERT_TRUE(fsutil::write_file(path("two.json"), model::export_cues({cue("00:00:02:00"), cue("00:00:03:00")})).ok());
    dialogs->answers = {path("one.json"), path("two.json")};
    app->import_cues_from_file();
    app->import_cues_from_file();
    frame();
    EXPECT_EQ(times_of(app->settings.cues), (std::vector<std::string>{"00:00:02:00", "00:00:03:00"}));
    expect_log(settle(), {ln("Imported 2 cues (Ctrl+Z to undo)")});
}

// ---- The guard ----

TEST_F(Docs, TheGuardAsksBeforeLosingWork) {
    enum Show { EmptyUntitled, UntitledWithCues, Unchanged, Edited, NeverSaved };
    struct Case {
        Show show;
        bool locked;
        app::PendingAction action;
        std::optional<app::Modal> modal;  // none: the action ran
    };
    const app::PendingAction quit = app::PendingAction::Quit{}, fresh = app::PendingAction::New{};
    const app::Modal lock = app::Modal::ShowLockQuit{};
    auto unsaved = [](app::PendingAction a) { return app::Modal{app::Modal::UnsavedChanges{std::move(a)}}; };
    const Case cases[] = {
        {EmptyUntitled, false, fresh, std::nullopt},
        {UntitledWithCues, false, fresh, unsaved(fresh)},
        {Unchanged, false, fresh, std::nullopt},
        {Edited, false, fresh, unsaved(fresh)},
        {NeverSaved, false, fresh, unsaved(fresh)},
        {Edited, true, fresh, unsaved(fresh)},  // the menu offers New only without the lock
        {Edited, false, app::PendingAction::OpenPath{"x.brlx"}, unsaved(app::PendingAction::OpenPath{"x.brlx"})},
        {UntitledWithCues, false, quit, std::nullopt},  // its cues live in the settings
        {Unchanged, false, quit, std::nullopt},
        {Edited, false, quit, unsaved(quit)},
        {NeverSaved, false, quit, unsaved(quit)},
        {EmptyUntitled, true, quit, lock},
        {Unchanged, true, quit, lock},
        {Edited, false, app::PendingAction::InstallUpdate{}, unsaved(app::PendingAction::InstallUpdate{})},
        {UntitledWithCues, true, app::PendingAction::InstallUpdate{}, lock},
    };
    start({});
    const std::string file = project_with("show.brlx", {cue("00:00:01:00")});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "show " << c.show << " locked " << c.locked << " action "
                                        << c.action.kind.index());
        model::Settings& s = app->settings;
        s.cues.clear();
        s.project.reset();
        s.savedHash.reset();
        if (c.show != EmptyUntitled) s.cues = {cue("00:00:01:00")};
        if (c.show >= Unchanged) s.project = file;
        if (c.show == Unchanged || c.show == Edited) s.savedHash = app->show_hash();
        if (c.show == Edited) s.cues[0].label = "edited";
        s.locked = c.locked;
        app->modal.reset();
        app->close_now = false;
        model::Settings before = s;

        app->request_action(c.action);
        EXPECT_EQ(app->modal, c.modal);
        bool ran = !c.modal;
        if (c.action.is<app::PendingAction::Quit>()) {
            EXPECT_EQ(app->close_now, ran);
        }
        if (c.action.is<app::PendingAction::New>()) {
            EXPECT_EQ(s.cues.empty() && !s.project, ran);
        }
        // Held back, the dialog asks; nothing changes and nothing is logged.
        Log log = settle();
        if (!ran) {
            EXPECT_EQ(s, before);
            expect_log(log, {});
        } else if (!c.action.is<app::PendingAction::New>()) {
            expect_log(log, {});
        }
    }
}

TEST_F(Docs, SaveAskedForByTheUnsavedDialogGoesOnOnlyWhenItWorked) {
    model::Settings s;
    s.cues = {cue("00:00:01:00")};
    start(s);
    // The file cannot be written: no quit, the pending action is dropped.
    app->settings.project = path("missing/show.brlx");
    app->after_save = app::PendingAction::Quit{};
    app->save();
    EXPECT_FALSE(app->after_save.has_value());
    EXPECT_FALSE(app->close_now);
    EXPECT_FALSE(app->settings.savedHash.has_value());
    Log log = settle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text.rfind("Save failed: Cannot write " + path("missing/show.brlx") + ": ", 0), 0u) << log[0].text;
    EXPECT_TRUE(log[0].error);

    // Written: the pending action runs after the save.
    app->settings.project = path("show.brlx");
    app->after_save = app::PendingAction::New{};
    app->save();
    EXPECT_FALSE(app->after_save.has_value());
    EXPECT_TRUE(app->settings.cues.empty());
    expect_log(settle(), {ln("Saved " + path("show.brlx")), ln("New project")});
}

TEST_F(Docs, QuitRefusedByTheLockOrUnsavedWorkAsksAndTheWindowStays) {
    model::Settings s;
    s.locked = true;
    start(s);
    platform::Frame close;
    close.close_requested = true;
    frame(close);
    EXPECT_FALSE(gui.closed);
    EXPECT_EQ(app->modal, app::Modal{app::Modal::ShowLockQuit{}});
    app->modal.reset();
    quit_guard::QUIT_REQUESTED = true;
    frame();
    EXPECT_FALSE(gui.closed);
    EXPECT_EQ(app->modal, app::Modal{app::Modal::ShowLockQuit{}});
    app->modal.reset();

    // Unlocked with an edited project: the unsaved-changes dialog; saved, the window closes.
    app->set_show_lock(false);
    app->settings.cues = {cue("00:00:01:00")};
    app->settings.project = project_with("show.brlx", {});
    frame(close);
    EXPECT_FALSE(gui.closed);
    EXPECT_EQ(app->modal, app::Modal{app::Modal::UnsavedChanges{app::PendingAction::Quit{}}});
    app->modal.reset();
    app->save();
    frame(close);
    EXPECT_TRUE(gui.closed);
}

// ---- Open ----

TEST_F(Docs, OpenFailuresLeaveTheShowAndDropTheRecentEntry) {
    model::Settings s;
    s.host = "10.9.9.9";  // an empty untitled show: opening asks nothing
    const std::string gone = (fs::path(settings_file).parent_path() / "gone.brlx").string();
    s.recent = {gone, "/elsewhere/other.brlx"};
    start(s);
    ASSERT_TRUE(fsutil::write_file(path("cues.json"), model::export_cues({cue("00:00:02:00")})).ok());

    // A deleted recent project; the entry is compared by its components.
    ASSERT_EQ(app->settings.recent.size(), 2u);
    app->settings.recent[0] = fs::path(gone).parent_path().string() + "//./gone.brlx";
    app->open_recent(0);
    EXPECT_EQ(app->settings.recent, std::vector<std::string>{"/elsewhere/other.brlx"});
    Log log = settle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text.rfind("Open failed: Cannot read ", 0), 0u) << log[0].text;
    EXPECT_TRUE(log[0].error);

    // A cue list export is not a project.
    dialogs->answers = {path("cues.json")};
    app->run_action(app::PendingAction::Open{});
    frame();
    expect_log(settle(), {ln("Open failed: This is a cue list export; use Import in the cue list", true)});
    EXPECT_EQ(app->settings.host, "10.9.9.9");
    EXPECT_EQ(app->settings.project, std::nullopt);

    // Out of range, under the lock, or with a modal open: nothing.
    app->open_recent(5);
    app->settings.locked = true;
    app->open_recent(0);
    app->clear_recent();
    app->settings.locked = false;
    app->modal = app::Modal::ShowLockQuit{};
    app->clear_recent();
    EXPECT_EQ(app->settings.recent.size(), 1u);
    app->modal.reset();
    app->clear_recent();
    EXPECT_TRUE(app->settings.recent.empty());
    expect_log(settle(), {});
}

TEST_F(Docs, AnotherFrameRateWhileListeningRestartsTheInput) {
    ltcsig::Options o;
    o.count = 50;
    auto sig = ltcsig::encode(o);
    std::string wav = path("ltc.wav");
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));
    app::Args args;
    args.wav = wav;
    args.listen = true;
    model::Settings s;
    s.fps = model::FpsMode::Fps25;
    start(s, args);
    ASSERT_TRUE(app->listening());
    const auto root = app->backups_root();
    ASSERT_TRUE(root.has_value());

    // In order: each step starts from the rate the one before it left.
    enum class Via { Restore, Open };
    struct Case {
        const char* name;
        Via via;
        model::FpsMode fps;
        bool restarts;
    };
    const Case cases[] = {
        {"restore-same", Via::Restore, model::FpsMode::Fps25, false},
        {"restore-other", Via::Restore, model::FpsMode::Fps30, true},
        {"open-same", Via::Open, model::FpsMode::Fps30, false},
        {"open-other", Via::Open, model::FpsMode::Fps25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->snap.reset();
        if (c.via == Via::Open) {
            app->open_path(project_with((std::string(c.name) + ".brlx").c_str(), {cue("00:00:01:00", c.name)}, c.fps));
        } else {
            project::Show backup = project::Show::from_settings(app->settings);
            backup.fps = c.fps;
            backup.cues = {cue("00:00:01:00", c.name)};
            auto written = project::write_backup(*root, app->settings.project, backup);
            ASSERT_TRUE(written.ok() && written->has_value());
            app->restore_backup(project::Backup{**written, (*written)->stem().string(), 1});
        }
        ASSERT_EQ(app->settings.cues.size(), 1u);
        ASSERT_EQ(app->settings.cues[0].label, c.name);
        EXPECT_EQ(app->settings.fps, c.fps);
        // A restart keeps the status for a moment and opens the input again.
        EXPECT_EQ(app->snap.has_value(), c.restarts);
        EXPECT_TRUE(app->listening());
        Log log = settle();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const worker::LogLine& l) {
                      return l.text.rfind("Listening: ", 0) == 0 && !l.error;
                  }),
                  c.restarts ? 1 : 0);
    }
}

// ---- Undo, redo, the show lock ----

TEST_F(Docs, UndoAndRedoAfterOpen) {
    model::Settings s;
    s.cues = {cue("00:00:01:00")};
    start(s);
    auto before = app->settings.cues;
    app->settings.cues.push_back(cue("00:00:02:00"));
    app->commit_cues(before, "add");
    ASSERT_EQ(app->history.undo_stack.size(), 1u);

    // Opening a project starts a fresh history.
    const std::string file = project_with("show.brlx", {cue("00:00:03:00"), cue("00:00:04:00")});
    app->open_path(file);
    expect_log(settle(), {ln("Opened project " + file + " (2 cues)")});
    app->undo();
    EXPECT_EQ(times_of(app->settings.cues), (std::vector<std::string>{"00:00:03:00", "00:00:04:00"}));

    before = app->settings.cues;
    app->settings.cues.erase(app->settings.cues.begin());
    app->edit_buffers["x"] = "00:00:0";
    app->commit_cues(before, "del:x");
    app->undo();
    EXPECT_EQ(times_of(app->settings.cues), (std::vector<std::string>{"00:00:03:00", "00:00:04:00"}));
    EXPECT_TRUE(app->edit_buffers.empty());
    EXPECT_TRUE(app->show_unchanged());  // back to the saved show

    // Under the lock neither undo nor redo does anything.
    app->settings.locked = true;
    app->redo();
    EXPECT_EQ(app->settings.cues.size(), 2u);
    app->settings.locked = false;
    app->redo();
    EXPECT_EQ(times_of(app->settings.cues), std::vector<std::string>{"00:00:04:00"});
    app->redo();  // nothing left to redo
    EXPECT_EQ(app->settings.cues.size(), 1u);
    expect_log(settle(), {});
}

TEST_F(Docs, ShowLockOnAndOff) {
    start({});
    app->edit_buffers["a"] = "00:0";
    app->history.last_key = "time:a";
    app->modal = app::Modal::DeleteCue{"a"};
    app->set_show_lock(true);
    EXPECT_TRUE(app->settings.locked);
    EXPECT_TRUE(quit_guard::LOCKED.load());
    EXPECT_TRUE(app->edit_buffers.empty());
    EXPECT_FALSE(app->history.last_key.has_value());
    EXPECT_TRUE(app->drop_focus);
    EXPECT_FALSE(app->modal.has_value());
    EXPECT_TRUE(app->settings_dirty_at.has_value());

    // Another dialog stays open; switching the lock on again still says so.
    app->modal = app::Modal::UnsavedChanges{app::PendingAction::New{}};
    app->set_show_lock(true);
    EXPECT_TRUE(app->modal.has_value());
    app->set_show_lock(false);
    EXPECT_FALSE(app->settings.locked);
    expect_log(settle(), {ln("Show lock: cue list and project are locked"),
                          ln("Show lock: cue list and project are locked"), ln("Show lock released")});
}

// An action asked for before the lock came on, and carried out once it is on, leaves the locked
// show as it is: one waiting on the unsaved-changes question (answered either way), and the open
// dialog's answer, which the frame after the dialog applies.
TEST_F(Docs, ActionsThatReplaceTheShowRefuseUnderTheLockWhenTheyRun) {
    const std::string other = project_with("other.brlx", {cue("00:00:09:00", "other")});
    enum class Answer { Discard, Save, DialogResult };
    struct Case {
        const char* name;
        app::PendingAction action;
        Answer answer;
    } cases[] = {
        {"New, not saved", app::PendingAction::New{}, Answer::Discard},
        {"New, saved first", app::PendingAction::New{}, Answer::Save},
        {"Open, not saved", app::PendingAction::Open{}, Answer::Discard},
        {"Open Recent, not saved", app::PendingAction::OpenPath{other}, Answer::Discard},
        {"the open dialog's answer", app::PendingAction::Open{}, Answer::DialogResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::Settings s;
        s.cues = {cue("00:00:01:00", "saved")};
        start(s);
        const std::string file = path("show.brlx");
        app->save_to(file);
        ASSERT_EQ(app->settings.cues.size(), 1u);
        app->settings.cues[0].label = "edited";
        settle();
        dialogs->calls.clear();
        dialogs->answers = {other};

        if (c.answer == Answer::DialogResult) {
            app->run_action(c.action);  // the dialog answers; the show opens in the next frame
            ASSERT_EQ(dialogs->calls.size(), 1u);
        } else {
            app->request_action(c.action);
            ASSERT_TRUE(app->modal && app->modal->is<app::Modal::UnsavedChanges>());
        }
        app->set_show_lock(true);
        if (c.answer == Answer::Discard)
            app->apply_modal_choice(app::ModalChoice{app::ModalChoice::DiscardThen{c.action}});
        if (c.answer == Answer::Save) app->apply_modal_choice(app::ModalChoice{app::ModalChoice::SaveThen{c.action}});
        frame();

        ASSERT_EQ(app->settings.cues.size(), 1u);
        EXPECT_EQ(app->settings.cues[0].label, "edited");
        EXPECT_EQ(app->settings.project, file);
        EXPECT_TRUE(app->settings.locked);
        EXPECT_FALSE(app->modal);
        if (c.answer != Answer::DialogResult) {
            EXPECT_TRUE(dialogs->calls.empty()) << "a dialog was shown";
        }
        Log log = settle();
        if (c.answer == Answer::Save) {
            ASSERT_EQ(log.size(), 3u);
            EXPECT_NE(log[1].text.find("show.brlx"), std::string::npos) << log[1].text;  // saved
            log.erase(log.begin() + 1);
        }
        expect_log(log, {ln("Show lock: cue list and project are locked"),
                         ln("Show lock is on: the cue list can't be changed")});
    }
}

// ---- Export and import ----

TEST_F(Docs, ExportWritesTheCueListAlsoUnderTheLock) {
    model::Settings s;
    s.cues = {cue("00:00:02:00", "two"), cue("00:00:01:00", "one")};
    s.locked = true;
    start(s);
    dialogs->answers = {path("out.json")};
    app->export_cues_to_file();
    platform::FileDialog want;
    want.title = "Export cue list";
    want.filters = {{"JSON", {"json"}}};
    want.default_name = "cues.json";
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls.back().dialog, want);
    frame();
    EXPECT_EQ(slurp(path("out.json")), model::export_cues(app->settings.cues));
    EXPECT_EQ(model::import_cues(slurp(path("out.json"))).value().size(), 2u);
    expect_log(settle(), {ln("Exported to " + path("out.json"))});

    dialogs->answers = {path("no/such/folder/out.json")};
    app->export_cues_to_file();
    frame();
    Log log = settle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "Cannot write: No such file or directory (os error 2)");
    EXPECT_TRUE(log[0].error);
}

TEST_F(Docs, ImportReplacesTheListAsOneUndoStep) {
    model::Settings s;
    s.cues = {cue("00:00:09:00", "old")};
    start(s);
    auto old = app->settings.cues;
    ASSERT_EQ(old.size(), 1u);
    model::Cue zero = cue("00:00:01:00");
    zero.deck = 0;
    ASSERT_TRUE(fsutil::write_file(path("in.json"), model::export_cues({cue("00:00:05:00"), zero, cue("00:00:03:00")})).ok());
    dialogs->answers = {path("in.json")};
    app->edit_buffers[old[0].id] = "00:00:1";  // typing into the list about to be replaced
    app->import_cues_from_file();
    EXPECT_EQ(app->settings.cues, old);  // applied by the frame, from the result
    frame();
    ASSERT_EQ(times_of(app->settings.cues), (std::vector<std::string>{"00:00:01:00", "00:00:03:00", "00:00:05:00"}));
    EXPECT_EQ(app->settings.cues[0].deck, 1u);
    // The frame's table refills a field's text from its cue; nothing typed into the replaced list,
    // nor any field of its cues, is left over.
    for (const auto& [key, text] : app->edit_buffers) {
        SCOPED_TRACE(key);
        auto it = std::find_if(app->settings.cues.begin(), app->settings.cues.end(),
                               [&](const model::Cue& c) { return key == c.id || key == "end:" + c.id; });
        ASSERT_TRUE(it != app->settings.cues.end()) << "left from before the import";
        EXPECT_EQ(text, key == it->id ? std::string_view(it->time) : ui::end_value(*it));
    }
    EXPECT_EQ(app->history.undo_stack.size(), 1u);
    EXPECT_FALSE(app->history.last_key.has_value());
    EXPECT_EQ(files_under(dir.path / "backups"), 1u);  // the list it replaced
    expect_log(settle(), {ln("Imported 3 cues (Ctrl+Z to undo)")});
    app->undo();
    EXPECT_EQ(app->settings.cues, old);
    app->redo();
    EXPECT_EQ(app->settings.cues.size(), 3u);

    // Under the lock: the show is backed up, the list stays.
    app->settings.locked = true;
    auto locked = app->settings.cues;
    dialogs->answers = {path("in.json")};
    app->import_cues_from_file();
    frame();
    EXPECT_EQ(app->settings.cues, locked);
    EXPECT_EQ(app->history.undo_stack.size(), 1u);
    EXPECT_EQ(files_under(dir.path / "backups"), 2u);
    expect_log(settle(), {ln("Show lock is on: the cue list can't be changed")});
    app->settings.locked = false;

    // Files that do not make a cue list.
    struct Case {
        const char* content;
        const char* logged;
    };
    const Case bad[] = {
        {"x", "Import failed: Not JSON: expected value at line 1 column 1"},
        {"{\"format\": \"quillon-project\"}", "Import failed: Wrong format: top level must be an array"},
        {"caf\xe9", "Cannot read file: stream did not contain valid UTF-8"},
    };
    for (const Case& c : bad) {
        ASSERT_TRUE(fsutil::write_file(path("bad.json"), c.content).ok());
        dialogs->answers = {path("bad.json")};
        app->import_cues_from_file();
        frame();
        EXPECT_EQ(app->settings.cues, locked);
        expect_log(settle(), {ln(c.logged, true)});
    }
}

// ---- Backups ----

TEST_F(Docs, RestoreABackupUnlessTheLockIsOnWhenItRuns) {
    model::Settings s;
    s.cues = {cue("00:00:01:00", "backed up")};
    s.host = "10.1.1.1";
    start(s);
    app->save_to(path("show.brlx"));
    settle();
    app->refresh_backups();
    ASSERT_EQ(app->backups.size(), 1u);
    const project::Backup chosen = app->backups[0];

    app->settings.cues = {cue("00:00:02:00", "now")};
    app->settings.host = "10.2.2.2";
    auto now_cues = app->settings.cues;

    // The window offered Restore before the lock went on; the lock holds when it runs.
    app->settings.locked = true;
    app->restore_backup(chosen);
    EXPECT_EQ(app->settings.cues, now_cues);
    EXPECT_EQ(app->settings.host, "10.2.2.2");
    expect_log(settle(), {ln("Show lock is on: the cue list can't be changed")});
    app->settings.locked = false;

    app->restore_backup(chosen);
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].label, "backed up");
    EXPECT_EQ(app->settings.host, "10.1.1.1");
    EXPECT_EQ(app->settings.project, path("show.brlx"));  // the project stays, so it counts as unsaved
    EXPECT_EQ(app->backups.size(), 2u);                    // the show it replaced, then the list again
    expect_log(settle(), {ln("Restored the backup from " + project::pretty_stamp(chosen.stamp) +
                              " (Ctrl+Z undoes the cue list)")});
    app->undo();
    EXPECT_EQ(app->settings.cues, now_cues);

    ASSERT_TRUE(fsutil::write_file(chosen.path, "[]").ok());
    app->restore_backup(chosen);
    EXPECT_EQ(app->settings.cues, now_cues);
    expect_log(settle(), {ln("Restore failed: This is a cue list export; use Import in the cue list", true)});
}

TEST_F(Docs, NewWithoutSavingBacksUpTheShowItDiscards) {
    model::Settings s;
    s.cues = {cue("00:00:01:00", "saved")};
    start(s);
    const std::string file = path("show.brlx");
    app->save_to(file);
    settle();
    const std::string saved = slurp(file);
    const fs::path root = *app->backups_root();
    auto listed = [&] {
        std::vector<fs::path> out;
        for (const auto& b : project::list_backups(root, file)) out.push_back(b.path);
        return out;
    };
    const std::vector<fs::path> before = listed();
    ASSERT_EQ(before.size(), 1u);  // the saved show

    app->settings.cues.push_back(cue("00:00:02:00", "unsaved"));
    app->settings.cues[0].label = "edited";
    const std::vector<model::Cue> discarded = app->settings.cues;
    app->request_action(app::PendingAction::New{});
    ASSERT_TRUE(app->modal && app->modal->is<app::Modal::UnsavedChanges>());
    app->apply_modal_choice(app::ModalChoice{app::ModalChoice::DiscardThen{app::PendingAction::New{}}});
    ASSERT_TRUE(app->settings.cues.empty());
    EXPECT_FALSE(app->settings.project.has_value());
    EXPECT_EQ(slurp(file), saved);

    // Exactly one new backup, in the project's folder, holding the list as it was discarded.
    std::vector<fs::path> added;
    for (const fs::path& p : listed())
        if (std::find(before.begin(), before.end(), p) == before.end()) added.push_back(p);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(files_under(root), 2u);
    auto held = project::read(added[0]);
    ASSERT_TRUE(held.ok()) << held.error();
    ASSERT_EQ(held->cues.size(), discarded.size());
    for (size_t i = 0; i < discarded.size(); ++i) {
        EXPECT_EQ(held->cues[i].time, discarded[i].time);
        EXPECT_EQ(held->cues[i].label, discarded[i].label);
    }
    expect_log(settle(), {ln("New project")});
}

// ---- Cues that share an id ----

// A hand-edited file may give three cues one id. However the list comes in, each row is its own
// cue afterwards: the second row's skip skips the second cue, and its fire button fires it.
TEST_F(Docs, CuesSharingAnIdInAFileAreToldApartOnEveryRead) {
    auto same = [](const char* time, const char* label) {
        model::Cue c = cue(time, label);
        c.id = "same";
        return c;
    };
    const std::vector<model::Cue> three = {same("00:00:01:00", "A"), same("00:00:02:00", "B"),
                                           same("00:00:03:00", "C")};
    auto check = [&](const char* read_by) {
        SCOPED_TRACE(read_by);
        settle();
        const auto& cues = app->settings.cues;
        ASSERT_EQ(cues.size(), 3u);
        EXPECT_NE(cues[1].id, cues[0].id);
        EXPECT_NE(cues[2].id, cues[0].id);
        EXPECT_NE(cues[2].id, cues[1].id);
        for (size_t i = 0; i < 3; ++i) {  // nothing else changed
            model::Cue want = three[i];
            want.id = cues[i].id;
            EXPECT_EQ(cues[i], want);
        }
        const std::string second = cues[1].id;
        const worker::Shared status = app->worker.shared->copy();
        app->apply_row_events({app::RowEvent::Edit{second, app::CueEdit::Skip{true}}}, status);
        ASSERT_EQ(cues.size(), 3u);
        EXPECT_FALSE(cues[0].skip);
        EXPECT_TRUE(cues[1].skip);
        app->apply_row_events({app::RowEvent::Fire{second}}, status);
        expect_log(settle(), {ln("[Manual] 00:00:02:00 B → deck 1 / column 1")});
    };

    model::Settings s;
    s.cues = three;
    start(s);
    check("the settings file");

    app->open_path(project_with("shared.brlx", three));
    check("a project file");

    app->restore_backup(project::Backup{project_with("backup.brlx", three), "20250101-120000-000", 3});
    check("a backup");

    ASSERT_TRUE(fsutil::write_file(path("cues.json"), model::export_cues(three)).ok());
    dialogs->answers = {path("cues.json")};
    app->import_cues_from_file();
    frame();
    check("a cue list import");
}

// ---- Start-up failure ----

TEST(DocsDeathTest, AWorkerThatCannotStartEndsTheProgramWithItsOwnMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Every new thread would need far more stack than there is memory.
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, size_t(1) << 46);
            pthread_setattr_default_np(&attr);
            FakeGui gui;
            NoAudio audio;
            app::Args args;
            args.settings = (fs::temp_directory_path() / "brellox-docs-never.json").string();
            auto app = app::App::create(gui, args, &app::Clock::now, &audio);
        },
        testing::ExitedWithCode(1), "^無法建立背景執行緒: [^\n]+\n$");
}
