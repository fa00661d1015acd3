// The Software Update window and the update badge: what they show for each state of the updater.
#include <gtest/gtest.h>

#include "app_fakes.h"
#include "ui/update_window.h"

using Stage = ui::UpdateView::Stage;

namespace {

// Fixture for the pure view functions: every test starts in English so the expected strings below
// are the English ones, and TearDown sets the language back to ZhHant because a test may switch
// languages (the badge test ends in ZhHant).
class UpdateView : public ::testing::Test {
protected:
    void SetUp() override { i18n::set_lang(i18n::Lang::En); }
    void TearDown() override { i18n::set_lang(i18n::Lang::ZhHant); }
};

// Builds a manifest for version 0.7.0 whose notes map is keyed by language code ("en", "zh",
// "ja"); every other field keeps its default.
updater::Manifest with_notes(std::map<std::string, std::string> notes) {
    updater::Manifest m;
    m.version = "0.7.0";
    m.notes = std::move(notes);
    return m;
}

}  // namespace

// One row per updater state, giving the stage, headline, progress fraction and whether "Check now"
// is enabled. Progress is done over total: 512 of 2048 gives 0.25, a total of 0 gives 0 rather
// than dividing by zero, and 4096 of 2048 is held at 1. "Check now" is enabled exactly when not
// busy, except in Ready.
TEST_F(UpdateView, EachStateHasItsLineAndCheckNowFollowsTheBusyFlag) {
    struct Case {
        updater::State state;
        bool busy;
        Stage stage;
        std::string headline;
        float progress;
        bool check;
    } cases[] = {
        {updater::Idle{}, false, Stage::Idle, "", 0, true},
        {updater::Checking{}, true, Stage::Checking, "Checking for updates…", 0, false},
        {updater::UpToDate{}, false, Stage::UpToDate, "You're up to date.", 0, true},
        {updater::Downloading{"0.7.0", 512, 2048}, true, Stage::Downloading, "Downloading version 0.7.0…", 0.25f, false},
        {updater::Downloading{"0.7.0", 10, 0}, true, Stage::Downloading, "Downloading version 0.7.0…", 0, false},
        {updater::Downloading{"0.7.0", 4096, 2048}, true, Stage::Downloading, "Downloading version 0.7.0…", 1, false},
        // Ready is final: no check, busy or not.
        {updater::Ready{"0.7.0", "/c/B.zip", {}}, false, Stage::Ready, "Version 0.7.0 is ready to install", 0, false},
        {updater::Failed{"伺服器回應 404"}, false, Stage::Failed,
         "Couldn't check for updates. Try again later, or download from the website.", 0, true},
    };
    for (const auto& c : cases) {
        // The arguments are the state, the stored manifest, the blocking reason, the busy flag and
        // a note. The current-version line is the same in every state.
        auto v = ui::update_view(c.state, std::nullopt, std::nullopt, c.busy, std::nullopt);
        EXPECT_EQ(v.current_version, "Current version: 0.6.5");
        EXPECT_EQ(v.stage, c.stage) << c.headline;
        EXPECT_EQ(v.headline, c.headline);
        EXPECT_FLOAT_EQ(v.progress, c.progress) << c.headline;
        EXPECT_EQ(v.check_enabled, c.check) << c.headline;
    }
    // A failure's raw reason is kept apart from the headline, which stays generic, and the fifth
    // argument comes back unchanged as the view's note.
    auto failed = ui::update_view(updater::Failed{"伺服器回應 404"}, std::nullopt, std::nullopt, false, "a note");
    EXPECT_EQ(failed.failure, "伺服器回應 404");
    EXPECT_EQ(failed.note, "a note");
}

// Cases for choosing the release notes. ZhHant picks "zh"; Japanese with only en and zh falls back
// to "en"; Korean with only "zh" gets nothing. An empty map or no manifest at all also gives
// nothing.
TEST_F(UpdateView, NotesInTheInterfaceLanguageElseEnglishElseNone) {
    const updater::State ready = updater::Ready{"0.7.0", "/c/B.zip", {}};
    // Sets the language before every view because the lookup depends on the interface language at
    // the time of the call.
    auto notes = [&](i18n::Lang lang, std::optional<updater::Manifest> m) {
        i18n::set_lang(lang);
        return ui::update_view(ready, m, std::nullopt, false, std::nullopt).notes;
    };
    auto both = with_notes({{"en", "Faster cues"}, {"zh", "更快"}});
    EXPECT_EQ(notes(i18n::Lang::ZhHant, both), "更快");
    EXPECT_EQ(notes(i18n::Lang::Ja, both), "Faster cues");
    EXPECT_EQ(notes(i18n::Lang::Ja, with_notes({{"ja", "速い"}, {"en", "Faster cues"}})), "速い");
    EXPECT_EQ(notes(i18n::Lang::Ko, with_notes({{"zh", "更快"}})), std::nullopt);
    EXPECT_EQ(notes(i18n::Lang::En, with_notes({})), std::nullopt);
    EXPECT_EQ(notes(i18n::Lang::En, std::nullopt), std::nullopt);
}

// With both the lock and listening, the lock's message wins. A reason passed to update_view comes
// back as the view's blocking field.
TEST_F(UpdateView, TheShowLockOutranksListeningAndHoldsTheInstallBack) {
    EXPECT_EQ(ui::update_blocking_reason(false, false), std::nullopt);
    EXPECT_EQ(ui::update_blocking_reason(true, false), "Can't update while the show lock is on. Release the lock first.");
    EXPECT_EQ(ui::update_blocking_reason(false, true), "Can't update while listening. Click “Stop listening” first.");
    EXPECT_EQ(ui::update_blocking_reason(true, true), ui::update_blocking_reason(true, false));
    auto v = ui::update_view(updater::Ready{"0.7.0", "/c/B.zip", {}}, std::nullopt,
                             ui::update_blocking_reason(false, true), false, std::nullopt);
    EXPECT_EQ(v.blocking, ui::update_blocking_reason(false, true));
}

// Only Ready yields a badge, and its text follows the language. The Idle, Checking, UpToDate,
// Downloading and Failed rows all give none.
TEST_F(UpdateView, TheBadgeShowsOnlyAReadyUpdate) {
    EXPECT_EQ(ui::update_badge(updater::Ready{"0.7.0", "/c/B.zip", {}}), "Update 0.7.0");
    for (const updater::State& st : {updater::State{updater::Idle{}}, updater::State{updater::Checking{}},
                                     updater::State{updater::UpToDate{}}, updater::State{updater::Downloading{"0.7.0", 1, 2}},
                                     updater::State{updater::Failed{"x"}}})
        EXPECT_EQ(ui::update_badge(st), std::nullopt);
    EXPECT_EQ(ui::update_badge_tooltip(), "A new version is downloaded. Click to see what's new and install");
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(ui::update_badge(updater::Ready{"0.7.0", "/c/B.zip", {}}), "新版 0.7.0");
}

// ---- The window, drawn through the headless harness, with a loopback update server ----

#include <imgui_internal.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app.h"
#include "fixtures.h"
#include "fsutil.h"
#include "loopback_http.h"
#include "model_json.h"
#include "quit_guard.h"
#include "theme.h"
#include "ui_harness.h"
#include "update_signing.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-update-window");
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "BRELLOX_UPDATE_TEST"})
        unsetenv(v);
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

using fakes::FakeGui;
using fakes::NoAudio;

// The record with its window open, drawn by the harness, and an update server on loopback.
class UpdateWindow : public ::testing::Test {
protected:
    // Writes a settings file in the chosen language with autoUpdate off
    // (TheLinkTheCheckboxAndTheFramesStep asserts it starts off) and builds the app from that
    // file. It then replaces the app's updater with one aimed at the loopback manifest and
    // trusting this fixture's key. The app must exist before its updater, process recorder and
    // show_update flag can be set.
    void start(i18n::Lang lang, model::Settings s = {}) {
        quit_guard::reset_for_tests();
        h.emplace(lang);
        s.lang = i18n::code(lang);
        s.autoUpdate = false;
        auto text = model_json::to_text(s);
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(fsutil::write_file(settings_file, *text).ok());
        app::Args args;
        args.settings = settings_file;
        app = app::App::create(gui, std::move(args), [] { return app::Clock::now(); }, &audio);
        updater::Config config;
        config.public_key = key.public_b64();
        config.http.read_timeout = 20s;  // roomy: a loaded machine can hold a loopback answer back
        app->updater = updater::Updater(server.url("/dl/update.txt"), config);
        app->processes = processes;
        app->show_update = true;
        // A window that fits its content is measured in its first frame and shown from the second.
        h->frame_bare([this] { app->step_update_window(); });
        h->frames(1);
    }
    // Waits up to 2000 × 5 ms = 10 s for a running check to finish before destroying the app, then
    // drops the harness and resets the quit guard.
    void TearDown() override {
        if (app) {
            for (int i = 0; i < 2000 && app->updater.busy(); ++i) std::this_thread::sleep_for(5ms);
            app.reset();
        }
        h.reset();
        quit_guard::reset_for_tests();
    }
    // A manifest offering 0.7.0 with notes in English and Chinese, both answers sent slowly.
    void publish(size_t size) {
        // The manifest is sent in 64-byte pieces and the 1 MiB file in 64 KiB pieces, each piece
        // after 40 ms. The file alone takes about 16 × 40 ms = 640 ms, so several frames show
        // "Checking" and "Downloading" before Ready.
        const std::string payload(size, 'u');
        signing::Fields f;
        f.mac = signing::asset_json("BRELLOX-0.7.0.zip", payload.size(), signing::sha256_hex(payload));
        loopback::Reply manifest = loopback::body(key.sign(f.json()));
        manifest.piece = 64;
        manifest.piece_delay = 40ms;
        server.on("/dl/update.txt", manifest);
        loopback::Reply file = loopback::body(payload);
        file.piece = 64 * 1024;
        file.piece_delay = 40ms;
        server.on("/dl/BRELLOX-0.7.0.zip", file);
    }
    // Frames until `done` holds (at most 15 s), noting every text drawn on the way.
    bool frames_until(const std::function<bool()>& done, std::vector<std::string>* seen = nullptr) {
        // Gives 1500 tries with a 10 ms sleep each, about 15 s plus drawing time. Texts are
        // collected from every frame so that short-lived headlines are still caught.
        for (int i = 0; i < 1500; ++i) {
            h->frames(1);
            if (seen)
                for (const auto& t : h->texts()) seen->push_back(t.text);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    static bool any_contains(const std::vector<std::string>& texts, std::string_view part) {
        for (const auto& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    // Counts only manifest requests, so the count shows how many checks were started.
    size_t manifest_requests() const {
        size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == "/dl/update.txt";
        return n;
    }
    // In the window title, the part after "###" is the ImGui ID and the part before it is the
    // shown title. The lookup must use the full string.
    ImGuiWindow* window() const { return ImGui::FindWindowByName("Software Update###software-update"); }
    // Puts the updater straight into Ready without any network: a real file on disk, with an asset
    // whose size and SHA-256 match it.
    void make_ready() {
        const std::string payload = "zip bytes";
        fs::path file = dir.path / "BRELLOX-0.7.0.zip";
        ASSERT_TRUE(fsutil::write_file(file, payload).ok());
        app->updater.set_state(updater::Ready{
            "0.7.0", file, updater::Asset{file.filename().string(), payload.size(), signing::sha256_hex(payload)}});
    }

    // The settings path is built from dir, so dir has to stay declared before settings_file.
    fixtures::TempDir dir{"brellox-update-window"};
    std::string settings_file = (dir.path / "settings.json").string();
    FakeGui gui;
    NoAudio audio;
    signing::KeyPair key;
    loopback::Server server;
    std::shared_ptr<platform::RecordingProcesses> processes = std::make_shared<platform::RecordingProcesses>();
    std::optional<ui_test::Harness> h;
    std::unique_ptr<app::App> app;
};

}  // namespace

// The full path from a click, through checking and downloading, to Ready, with the real loopback
// server and a 1 MiB file.
TEST_F(UpdateWindow, CheckDownloadAndReadyWithNotesAndTheBadge) {
    start(i18n::Lang::En);
    ASSERT_TRUE(server.ok());
    publish(1 << 20);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(h->has("Software Update"));
    ASSERT_TRUE(h->has("Current version: 0.6.5"));
    EXPECT_EQ(h->find("Current version: 0.6.5")->colour, theme::TEXT_SECONDARY);
    EXPECT_EQ(ui::update_badge(app->updater.state()), std::nullopt);

    ASSERT_TRUE(h->click_text("Check now"));
    std::vector<std::string> seen;
    // Stops at the Ready headline; the texts seen on the way prove both intermediate headlines
    // were drawn.
    ASSERT_TRUE(frames_until([&] { return h->has("Version 0.7.0 is ready to install"); }, &seen));
    EXPECT_TRUE(any_contains(seen, "Checking for updates…"));
    EXPECT_TRUE(any_contains(seen, "Downloading version 0.7.0…"));
    // The notes in the interface language, the button, the hint; the top bar's badge.
    EXPECT_TRUE(h->has("Faster cues"));
    EXPECT_FALSE(h->has("更快"));
    ASSERT_TRUE(h->has("Update and Reopen"));
    EXPECT_EQ(h->find("Update and Reopen")->colour, theme::rgb(0x0b1f18));
    EXPECT_TRUE(h->has("BRELLOX quits, switches to the new version and reopens."));
    EXPECT_EQ(ui::update_badge(app->updater.state()), "Update 0.7.0");
    // "Check now" is disabled: a click starts nothing.
    ASSERT_TRUE(h->click_text("Check now"));
    h->frames(2);
    EXPECT_EQ(manifest_requests(), 1u);
}

// A 404 for the manifest gives the red generic message; the reason "伺服器回應 404" shows only while
// the pointer is over that message.
TEST_F(UpdateWindow, AFailedCheckShowsItsMessageWithTheReasonOnHoverAndNoBadge) {
    start(i18n::Lang::ZhHant);
    server.on("/dl/update.txt", loopback::body("gone", 404));
    ASSERT_TRUE(h->click_text("立即檢查"));
    ASSERT_TRUE(frames_until([&] { return h->has("檢查更新失敗"); }));
    auto failed = h->find("檢查更新失敗。請稍後再試，或到官網下載。");
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->colour, theme::ERROR_RED);
    EXPECT_FALSE(h->has("伺服器回應 404"));
    h->move(failed->rect.center());
    h->frames(1);
    EXPECT_TRUE(h->has("伺服器回應 404"));
    EXPECT_EQ(ui::update_badge(app->updater.state()), std::nullopt);
    // The streamed message, including missing_glyphs()[0], is evaluated only if the expectation
    // fails, so it never indexes an empty list.
    EXPECT_TRUE(h->missing_glyphs().empty()) << h->missing_glyphs()[0].in_text;
    // "Check now" works again after a failure.
    ASSERT_TRUE(h->click_text("立即檢查"));
    // A second click after the failure starts a new check, so the manifest count reaches 2.
    EXPECT_TRUE(frames_until([&] { return manifest_requests() == 2; }));
}

// With the show lock on, the orange reason is shown and the install button is disabled, so
// clicking it opens no modal. After unlocking, the click is refused because the test binary is not
// an installed app.
TEST_F(UpdateWindow, TheShowLockHoldsTheInstallBackAndARefusedInstallShowsItsNote) {
    model::Settings s;
    s.locked = true;
    start(i18n::Lang::En, s);
    make_ready();
    h->frames(1);
    auto reason = h->find("Can't update while the show lock is on. Release the lock first.");
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(reason->colour, theme::ACCENT_ORANGE);
    ASSERT_TRUE(h->click_text("Update and Reopen"));
    EXPECT_FALSE(app->modal.has_value()) << "a disabled button asks nothing";

    // Unlocked, this test program is no installed bundle: the window says so in red, and the log.
    app->set_show_lock(false);
    h->frames(1);
    EXPECT_FALSE(h->has("Can't update while"));
    ASSERT_TRUE(h->click_text("Update and Reopen"));
    const std::string why =
        "This copy can't update itself (it isn't an installed app). Please download the new version from the website.";
    // The refusal keeps the window open and does not quit. The note is drawn in red on the next
    // frame.
    EXPECT_EQ(app->update_note, why);
    EXPECT_TRUE(app->show_update);
    EXPECT_FALSE(app->close_now);
    h->frames(1);
    ASSERT_TRUE(h->has("This copy can't update itself"));
    EXPECT_EQ(h->find("This copy can't update itself")->colour, theme::ERROR_RED);

    // Closing the window forgets the note.
    ImGuiWindow* w = window();
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Because of this local fs, the name fs means this float from here on in the test, not
    // std::filesystem. Its value, the title bar height minus twice the vertical frame padding,
    // gives the close button's size, and the click aims at that button's centre near the title
    // bar's right edge.
    const float fs = w->TitleBarHeight() - 2 * style.FramePadding.y;
    h->click(ImVec2(w->Pos.x + w->Size.x - style.FramePadding.x - fs / 2 - style.FramePadding.x,
                    w->Pos.y + w->TitleBarHeight() / 2));
    EXPECT_FALSE(app->show_update);
    // Closing the window clears show_update and the stored note together. The next frame no longer
    // draws the window.
    EXPECT_FALSE(app->update_note.has_value());
    h->frames(1);
    EXPECT_FALSE(h->has("Software Update"));
}

// The website link starts one detached process, the system's open tool with the download page
// address, and records it. The checkbox turns on autoUpdate and stamps settings_dirty_at.
TEST_F(UpdateWindow, TheLinkTheCheckboxAndTheFramesStep) {
    start(i18n::Lang::En);
    ASSERT_TRUE(h->click_text("Download from the website…"));
    ASSERT_EQ(processes->calls.size(), 1u);
    EXPECT_TRUE(processes->calls[0].detached);
    EXPECT_EQ(processes->calls[0].argv,
              (std::vector<std::string>{platform::system_tools().open, std::string(updater::DOWNLOAD_PAGE_URL)}));

    ASSERT_FALSE(app->settings.autoUpdate);
    ASSERT_TRUE(h->click_text("Automatically check for and download updates"));
    EXPECT_TRUE(app->settings.autoUpdate);
    EXPECT_TRUE(app->settings_dirty_at.has_value());

    // Hosted by the frame itself at its place among the windows.
    h->frame_bare([this] {
        platform::Frame f;
        app->update(gui, f);
    });
    EXPECT_TRUE(h->has("Software Update"));
    EXPECT_TRUE(h->has("Current version: 0.6.5"));
}
