// Arena's deck list in the application record: the background read and its one-slot channel, the
// result's log lines and the map sent to the worker, the re-reads, and the deck-name strip.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app.h"
#include "app_fakes.h"
#include "arena_fake.h"
#include "fixtures.h"
#include "fsutil.h"
#include "ltc_signal.h"
#include "model_json.h"
#include "quit_guard.h"
#include "ui/deck_strip.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Tests how the application reads Arena's deck list. A table check covers the deck-name strip's
// text, colour and button state. The AppDecks fixture builds an App against a fake Arena webserver
// and a generated LTC WAV, then drives it through frame(), which runs one App::update inside an
// ImGui frame. settle() repeats frames until decks_rx, the pending read's channel, has been
// emptied. new_lines() collects the worker's log lines between numbered marks, so each step's log
// can be compared alone. The last test draws the strip in a UI harness and checks what is actually
// painted.
const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-decks-home");
    return true;
}();

// deck_name is what the strip and the deck map look at, and deck is the number a cue otherwise
// fires on. A blank or whitespace-only name counts as no name, as by_number below shows.
model::Cue named(const char* id, const char* deck_name, uint32_t deck = 9) {
    model::Cue c = model::Cue::defaults();
    c.id = id;
    c.time = "01:00:00:00";
    c.deckName = deck_name;
    c.deck = deck;
    return c;
}

}  // namespace

// ---- The strip ----

TEST(DeckStrip, StatesTable) {
    // The strip's texts come from the global i18n language, so it is pinned to English first and
    // switched to traditional Chinese for the last two checks.
    i18n::set_lang(i18n::Lang::En);
    // This error is not quoted in the strip but replaced by a fixed hint, while the HTTP 500 and
    // "webserver down" rows show that other errors are quoted as they are.
    const std::string webserver_error =
        "Cannot reach Arena Webserver (127.0.0.1:8080): Connection refused (os error 111). Enable the REST API in "
        "Arena Preferences → Webserver";
    // The colour of a failure depends on the cues. With only blank names (by_number) it stays
    // grey, and once a cue names a deck (by_name) it turns red.
    const std::vector<model::Cue> by_number = {named("a", ""), named("b", " \t")};
    const std::vector<model::Cue> by_name = {named("a", ""), named("b", "Intro")};
    const uint32_t grey = ui::DECK_STRIP_GREY, red = ui::DECK_STRIP_RED;
    // Each row holds deck_strip's four arguments and the expected {text, colour, button enabled}.
    // While an asked-for read runs, that read outweighs both an error and an earlier count, and
    // the button is disabled.
    struct Case {
        bool reading_asked;
        size_t decks;
        std::optional<std::string> error;
        const std::vector<model::Cue>* cues;
        ui::DeckStrip want;
    } cases[] = {
        {true, 0, std::nullopt, &by_name, {"Reading the deck list from Arena…", grey, false}},
        {true, 3, webserver_error, &by_name, {"Reading the deck list from Arena…", grey, false}},
        {false, 0, std::nullopt, &by_name, {"Deck names: not read yet", grey, true}},
        {false, 3, std::nullopt, &by_name, {"Deck names: 3 read from Arena; pick them in the Deck column", grey, true}},
        {false, 0, webserver_error, &by_number,
         {"Deck names: Can't reach Arena's Webserver (REST API off?). Numbers still work", grey, true}},
        {false, 0, webserver_error, &by_name,
         {"Deck names: Can't reach Arena's Webserver (REST API off?). Numbers still work", red, true}},
        // Any other error as it is; an error outweighs the decks of an earlier read.
        {false, 2, "Arena responded HTTP/1.1 500 Internal Server Error", &by_name,
         {"Deck names: Arena responded HTTP/1.1 500 Internal Server Error. Numbers still work", red, true}},
        {false, 2, "webserver down", &by_number, {"Deck names: webserver down. Numbers still work", grey, true}},
    };
    for (const auto& c : cases) {
        // The expected text is streamed so a failing row can be told apart.
        EXPECT_EQ(ui::deck_strip(c.reading_asked, c.decks, c.error, *c.cues), c.want) << c.want.text;
    }
    EXPECT_STREQ(ui::deck_strip_button(), "Read Arena decks");
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(ui::deck_strip(false, 0, webserver_error, by_name).text,
              "Deck 名稱：連不到 Arena 的 Webserver（REST API 沒開？）。仍可只用編號");
    EXPECT_STREQ(ui::deck_strip_button(), "讀取 Arena deck");
}

// ---- The record ----

namespace {

using fakes::FakeGui;

class AppDecks : public ::testing::Test {
protected:
    // The font atlas is built so that ImGui::NewFrame can run without a backend, and IniFilename
    // is cleared so no ini file is written. The REST port is pointed at the fake webserver before
    // start() writes the settings out.
    void SetUp() override {
        quit_guard::reset_for_tests();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1240, 840);
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        // Half a minute of LTC: a source to listen to.
        ltcsig::Options o;
        // 25 frames a second for 30 seconds gives 750 LTC frames, written as mono 16-bit PCM at 48
        // kHz.
        o.count = 25 * 30;
        auto sig = ltcsig::encode(o);
        wav = (dir.path / "ltc.wav").string();
        ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));
        settings.lang = "en";
        settings.host = "127.0.0.1";
        settings.opts.restPort = web.port();
    }
    void TearDown() override {
        // The App goes first because it may still hold ImGui state. The global language is set
        // back so it does not leak into other tests.
        app.reset();
        ImGui::DestroyContext();
        quit_guard::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
    }

    void start(bool listen = false) {
        // The settings are written to a file and passed in Args, so the App reads them as it would
        // at a real start. Fields changed after start() must therefore go through app->settings.
        auto text = model_json::to_text(settings);
        ASSERT_TRUE(text.ok());
        std::string file = (dir.path / "settings.json").string();
        ASSERT_TRUE(fsutil::write_file(file, *text).ok());
        app::Args a;
        a.settings = file;
        a.wav = wav;
        a.listen = listen;
        // The clock function captures this, so a test moves time just by assigning clock. Nothing
        // else advances it.
        app = app::App::create(gui, std::move(a), [this] { return clock; });
    }
    void frame() {
        ImGui::NewFrame();
        platform::Frame f;
        app->update(gui, f);
        ImGui::EndFrame();
    }
    // Frames until the running read's result has been taken.
    bool settle() {
        // Up to 500 rounds with 10 ms sleeps, about five seconds. The sleep happens only while the
        // result is still pending, so a finished read costs no extra wait.
        for (int i = 0; i < 500 && app->decks_rx; ++i) {
            frame();
            if (app->decks_rx) std::this_thread::sleep_for(10ms);
        }
        return !app->decks_rx;
    }
    // The lines the worker got since the last call, oldest first, "ERR " before error lines.
    std::vector<std::string> new_lines() {
        // marks is pre-incremented, so every call asks for a new mark. A nullopt means that mark
        // never reached the log, and an empty list is returned so the caller's comparison still
        // runs.
        auto lines = fakes::worker_lines_since_mark(*app, ++marks);
        if (!lines) ADD_FAILURE() << "the worker never logged mark " << marks;
        return lines.value_or(std::vector<std::string>{});
    }

    fixtures::TempDir dir;
    std::string wav;
    fake::WebServer web;
    model::Settings settings;
    FakeGui gui;
    // Time starts 100 s after the zero Instant, and only a test moves it.
    app::Instant clock = app::Instant{} + 100s;
    std::unique_ptr<app::App> app;
    int marks = 0;
};

// A successful result with one live clip. The tests below read that clip as live_smpte's second,
// paired with the number of the deck whose flag is true.
arena::InfoResult info(std::vector<arena::Deck> decks, std::string name = "Show") {
    return arena::ArenaInfo{std::move(name), std::move(decks), {{"Clip", 2, 3}}};
}
arena::InfoResult failure(const char* e) { return arena::InfoResult::fail(e); }

}  // namespace

TEST_F(AppDecks, ResultsAreLoggedAsTheyDeserve) {
    // A 404 makes the start-up read fail, so the steps below begin from an empty list. The first
    // new_lines() discards that read's lines.
    web.set_raw("HTTP/1.1 404 Not Found\r\n\r\n");
    start();
    ASSERT_TRUE(settle());
    new_lines();
    // The steps show the logging rules. A list is logged when it differs from the last one or was
    // asked for. A failure is logged when its message differs from the last or was asked for. The
    // repeated-names warning appears again only when the set of repeated names changes, when the
    // list stops and then starts repeating, or when a read is asked for.
    const std::vector<arena::Deck> two = {{"Intro", 1, false}, {"Main", 2, true}};
    const std::vector<arena::Deck> dup = {{"A", 1, true}, {"B", 2, false}, {"A", 3, false}, {"A", 4, false}};
    const std::string read_two = "Read 2 decks from Arena: 1 Intro、2 Main";
    const std::vector<arena::Deck> dup2 = {{"A", 1, true}, {"B", 2, false}, {"A", 3, false}, {"B", 4, false}};
    const std::vector<arena::Deck> dup2_moved = {{"B", 1, true}, {"A", 2, false}, {"B", 3, false}, {"A", 4, false}};
    const std::string same_name =
        "ERR Arena has decks with the same name: A (by name only the first is used; please rename them)";
    const std::string same_names =
        "ERR Arena has decks with the same name: A、B (by name only the first is used; please rename them)";
    struct Step {
        const char* what;
        arena::InfoResult result;
        bool asked;
        bool cues_by_name;
        std::vector<std::string> want;
    } steps[] = {
        {"first automatic read, empty like the list before", info({}), false, false, {}},
        {"a new list", info(two), false, false, {read_two}},
        {"the same list again", info(two), false, false, {}},
        {"the same list, asked for", info(two), true, false, {read_two}},
        {"an automatic failure while no cue names a deck", failure("E1"), false, false, {}},
        {"the same failure once cues name decks", failure("E1"), false, true, {}},
        {"another failure", failure("E2"), false, true, {"ERR Could not read the deck list from Arena: E2"}},
        {"the same failure, asked for", failure("E2"), true, false,
         {"ERR Could not read the deck list from Arena: E2"}},
        {"repeated names", info(dup), false, true, {"Read 4 decks from Arena: 1 A、2 B、3 A、4 A", same_name}},
        // The warning once, not on every read: again when the repeated names change or when asked.
        {"repeated names, unchanged list", info(dup), false, true, {}},
        {"a quiet failure between", failure("E4"), false, false, {}},
        {"repeated names, read again", info(dup), false, true, {}},
        {"repeated names, asked for", info(dup), true, true, {"Read 4 decks from Arena: 1 A、2 B、3 A、4 A", same_name}},
        {"one more name repeated", info(dup2), false, true, {"Read 4 decks from Arena: 1 A、2 B、3 A、4 B", same_names}},
        {"the same names repeated in another order", info(dup2_moved), false, true,
         {"Read 4 decks from Arena: 1 B、2 A、3 B、4 A"}},
        {"no name repeated any more", info(two), false, true, {read_two}},
        {"repeated again", info(dup), false, true, {"Read 4 decks from Arena: 1 A、2 B、3 A、4 A", same_name}},
        {"an empty list, asked for", info({}), true, false, {"Read 0 decks from Arena: "}},
    };
    for (auto& s : steps) {
        // Whether cues name a deck changes from step to step. In every step, deck_error is set
        // exactly when the result failed.
        app->settings.cues = s.cues_by_name ? std::vector<model::Cue>{named("x", "Intro")} : std::vector<model::Cue>{};
        // The result is moved into apply_deck_result, so ok() is read first.
        bool failed = !s.result.ok();
        app->apply_deck_result(std::move(s.result), s.asked);
        EXPECT_EQ(new_lines(), s.want) << s.what;
        if (failed) EXPECT_TRUE(app->deck_error.has_value()) << s.what;
        else EXPECT_FALSE(app->deck_error.has_value()) << s.what;
    }
    EXPECT_EQ(app->deck_error, std::nullopt);

    // What a good read keeps: name, decks, and the selected deck's live clips (none without a selection).
    app->apply_deck_result(info(two, "Gala"), false);
    // In two, Main is deck 2 with its flag set, so live_smpte pairs 2 with the live clip. A list
    // whose only deck is unflagged clears it.
    EXPECT_EQ(app->composition_name, "Gala");
    EXPECT_EQ(app->decks, two);
    ASSERT_TRUE(app->live_smpte.has_value());
    EXPECT_EQ(app->live_smpte->first, 2u);
    EXPECT_EQ(app->live_smpte->second, (std::vector<arena::LiveClip>{{"Clip", 2, 3}}));
    app->apply_deck_result(info({{"Intro", 1, false}}), false);
    EXPECT_FALSE(app->live_smpte.has_value());
    // info() defaults the composition name to "Show", which the failure leaves in place.
    app->apply_deck_result(failure("E3"), false);
    EXPECT_EQ(app->decks.size(), 1u) << "a failure keeps the last good list";
    EXPECT_EQ(app->composition_name, "Show");

    // The map reached the worker: a cue named by deck fires on that deck's number.
    app->apply_deck_result(info(two), false);
    // The good read's log line is dropped so only the fire's lines remain.
    new_lines();
    // A cue named " Main " with number 7 fires on deck 2. The map sent to the worker matches the
    // name despite the spaces, and the name wins over the number.
    app->worker.send(worker::Cmd::Fire{named("f", " Main ", 7)});
    auto fired = new_lines();
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.back(), "[Manual] 01:00:00:00 → deck 2「Main」 / column 1");
}

TEST_F(AppDecks, OneReadAtATimeAndTheOperatorsAskSticks) {
    fake::Composition c;
    c.decks = {{"Intro", true}, {"Main", false}};
    web.set(c);
    // The 400 ms delay keeps the start-up read running while the test presses the button.
    web.set_delay(400ms);
    start();
    ASSERT_TRUE(app->decks_rx.has_value()) << "the first read starts with the record";
    EXPECT_FALSE(app->decks_rx_loud);
    EXPECT_EQ(app->decks_read_at, clock);
    frame();
    // The strip is fed the way the App feeds it: "reading" means a read is pending and it was
    // asked for. A quiet start-up read therefore still shows "not read yet".
    EXPECT_EQ(ui::deck_strip(app->decks_rx && app->decks_rx_loud, app->decks.size(), app->deck_error,
                             app->settings.cues).text,
              "Deck names: not read yet");

    // The button while a background read runs: no second read; the strip waits for this one.
    clock += 1s;
    // A second request while a read runs starts nothing. decks_read_at stays at the first start
    // and only decks_rx_loud is set.
    app->start_deck_fetch(true);
    EXPECT_TRUE(app->decks_rx_loud);
    EXPECT_EQ(app->decks_read_at, clock - 1s);
    auto strip = ui::deck_strip(app->decks_rx && app->decks_rx_loud, app->decks.size(), app->deck_error,
                                app->settings.cues);
    EXPECT_EQ(strip.text, "Reading the deck list from Arena…");
    EXPECT_FALSE(strip.button_enabled);
    app->start_deck_fetch(false);
    EXPECT_TRUE(app->decks_rx_loud) << "a quiet request never takes the ask back";

    new_lines();
    ASSERT_TRUE(settle());
    // One request in all proves the asked-for read shared the running one.
    EXPECT_EQ(web.requests(), 1);
    EXPECT_EQ(app->decks, (std::vector<arena::Deck>{{"Intro", 1, true}, {"Main", 2, false}}));
    EXPECT_EQ(new_lines(), std::vector<std::string>{"Read 2 decks from Arena: 1 Intro、2 Main"});
    strip = ui::deck_strip(app->decks_rx && app->decks_rx_loud, app->decks.size(), app->deck_error, app->settings.cues);
    EXPECT_EQ(strip.text, "Deck names: 2 read from Arena; pick them in the Deck column");
    EXPECT_TRUE(strip.button_enabled);

    // A reader that ends without a result.
    {
        // tx is destroyed at the end of the block, so the receiver sees a channel closed without a
        // result. The next frame empties decks_rx and turns that into an error, which is logged.
        auto [tx, rx] = worker::channel<arena::InfoResult>();
        app->decks_rx.emplace(std::move(rx));
        app->decks_rx_loud = true;
    }
    frame();
    EXPECT_FALSE(app->decks_rx.has_value());
    EXPECT_EQ(new_lines(), std::vector<std::string>{"ERR Could not read the deck list from Arena: The deck-list reader "
                                                    "thread stopped"});
    EXPECT_EQ(app->deck_error, "The deck-list reader thread stopped");
}

TEST_F(AppDecks, ReReadEvery30SecondsWhileListening) {
    fake::Composition c;
    c.decks = {{"Intro", true}};
    web.set(c);
    // With listening on at start, the start-up read and the read that listening starts are one
    // request.
    start(true);
    ASSERT_TRUE(app->listening());
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.requests(), 1) << "start-up and the start of listening share one read";
    const app::Instant first = *app->decks_read_at;

    // The re-read is due only strictly after 30 s, so one extra nanosecond starts it and
    // decks_read_at moves to that instant.
    clock = first + 30s;  // exactly 30 s: not yet
    frame();
    EXPECT_FALSE(app->decks_rx.has_value());
    clock = first + 30s + 1ns;
    frame();
    ASSERT_TRUE(app->decks_rx.has_value());
    EXPECT_EQ(app->decks_read_at, clock);
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.requests(), 2);

    // A clock behind the last start is never due; without listening nothing is re-read.
    clock = first;
    frame();
    EXPECT_FALSE(app->decks_rx.has_value());
    // After stop_listening, even ten minutes bring no read. start_listening reads at once without
    // waiting for the interval.
    app->stop_listening();
    clock = first + 10min;
    frame();
    EXPECT_FALSE(app->decks_rx.has_value());
    // Listening again reads at once.
    app->start_listening();
    EXPECT_TRUE(app->decks_rx.has_value());
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.requests(), 3);
}

// The "Cues from Arena save" window reads the deck list every 3 seconds: repeated deck names are
// warned about once in ten minutes of it, and again once they change.
TEST_F(AppDecks, TheRepeatedNamesWarningDoesNotFloodTheLogWhileTheArenaWindowReads) {
    fake::Composition c;
    c.decks = {{"Songs", true}, {"Songs", false}, {"Encore", false}};
    web.set(c);
    start();
    ASSERT_TRUE(settle());
    // Opening the window makes it read the deck list every 3 seconds, as the comment above the
    // test says. Songs is repeated from the first read on.
    app->open_arena_save();
    ASSERT_TRUE(app->arena_save.has_value());
    app->arena_save->use_live = false;
    auto warnings = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("decks with the same name") != std::string::npos; });
    };
    std::vector<std::string> lines = new_lines();
    const int before = web.requests();
    // 200 steps of just over 3 s are about ten minutes. At least 150 requests are required rather
    // than 200, which leaves room for reads the window skipped.
    for (int i = 0; i < 200; ++i) {  // ten minutes
        clock += 3s + 1ms;
        frame();
        ASSERT_TRUE(settle());
    }
    EXPECT_GE(web.requests() - before, 150) << "the window kept reading";
    auto more = new_lines();
    lines.insert(lines.end(), more.begin(), more.end());
    // The one warning comes from the start-up read, and none of the window's reads repeats it.
    EXPECT_EQ(warnings(lines), 1) << ::testing::PrintToString(lines);

    // Another name repeated: warned about once more.
    c.decks.push_back({"Encore", false});
    web.set(c);
    for (int i = 0; i < 5; ++i) {
        clock += 3s + 1ms;
        frame();
        ASSERT_TRUE(settle());
    }
    lines = new_lines();
    ASSERT_EQ(warnings(lines), 1) << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERR Arena has decks with the same name: Songs、Encore (by name only the first is used; please "
                        "rename them)"),
              lines.end())
        << ::testing::PrintToString(lines);
}

TEST_F(AppDecks, LeavingTheAddressFieldReadsFromTheNewAddress) {
    fake::WebServer other("127.0.0.2");
    ASSERT_TRUE(other.ok());
    fake::Composition c;
    c.decks = {{"Elsewhere", true}};
    other.set(c);
    settings.opts.restPort = other.port();  // nothing listens there on 127.0.0.1
    start();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(app->deck_error.has_value());
    EXPECT_TRUE(app->decks.empty());

    app->settings.host = "127.0.0.2";
    new_lines();
    // Only leaving the field starts the read. Setting host alone does not, and the new read is
    // logged as a new list.
    app->host_field_left();
    ASSERT_TRUE(settle());
    EXPECT_EQ(other.requests(), 1);
    EXPECT_EQ(app->decks, (std::vector<arena::Deck>{{"Elsewhere", 1, true}}));
    EXPECT_FALSE(app->deck_error.has_value());
    EXPECT_EQ(new_lines(), std::vector<std::string>{"Read 1 decks from Arena: 1 Elsewhere"});
}

// The shut-down waits for a read still under way, so none outlives the record by much.
TEST_F(AppDecks, ShutDownWaitsForARunningRead) {
    // With a 700 ms delay, the reset must take at least 500 ms.
    web.set_delay(700ms);
    start();
    // The handle to the read runner is copied before the App goes, so it can still be asked
    // afterwards. wait_idle(0ms) reports that no read is left running.
    auto runs = app->deck_reads;
    auto t0 = std::chrono::steady_clock::now();
    app.reset();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_TRUE(runs->wait_idle(0ms)) << "the read thread is done";
    EXPECT_EQ(web.requests(), 1);
}

// ---- The strip as drawn ----

#include "theme.h"
#include "ui_harness.h"

// This App has no clock function and points at a WAV that does not exist. take() polls
// step_take_decks directly instead of full frames, then draws one harness frame.
TEST(DeckStripDrawn, StatesColoursAndTheButton) {
    fixtures::TempDir dir;
    fake::WebServer web;
    fake::Composition comp;
    comp.decks = {{"Intro", true}, {"Main", false}};
    web.set(comp);
    web.set_delay(400ms);
    model::Settings s;
    s.lang = "en";
    s.host = "127.0.0.1";
    s.opts.restPort = web.port();
    s.cues = {named("a", "Intro")};
    std::string file = (dir.path / "settings.json").string();
    ASSERT_TRUE(fsutil::write_file(file, *model_json::to_text(s)).ok());

    ui_test::Harness h(i18n::Lang::En);
    FakeGui gui;
    app::Args args;
    args.settings = file;
    args.wav = (dir.path / "none.wav").string();  // no audio device is listed
    auto app = app::App::create(gui, args);
    auto take = [&] {
        for (int i = 0; i < 300 && app->decks_rx; ++i) {
            app->step_take_decks();
            if (app->decks_rx) std::this_thread::sleep_for(10ms);
        }
        h.frames(1);
    };
    const ImU32 grey = theme::rgb(ui::DECK_STRIP_GREY), red = theme::rgb(ui::DECK_STRIP_RED);

    // Both the status and the button are drawn at size 12 on one row, with the button to the right
    // of the text.
    h.frame([&] { app->ui_deck_names_strip(); });
    auto status = h.find("Deck names: not read yet");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->colour, grey);
    EXPECT_NEAR(status->size, 12, 0.5);
    auto button = h.find("Read Arena decks");
    ASSERT_TRUE(button);
    EXPECT_NEAR(button->size, 12, 0.5);
    EXPECT_NEAR(status->rect.center().y, button->rect.center().y, 2.0) << "one row, text on the button's middle";
    EXPECT_GT(button->rect.min.x, status->rect.max.x);

    // Pressed while the start-up read runs: no second read, and the strip waits for this one.
    ASSERT_TRUE(h.click_text("Read Arena decks"));
    EXPECT_TRUE(app->decks_rx_loud);
    // The click is handled after that frame's strip was drawn, so one more frame is needed to see
    // the waiting text.
    h.frames(1);  // the click came in the last frame, after the strip was drawn
    ASSERT_TRUE(h.find("Reading the deck list from Arena…")) << h.all_text();
    const ImU32 enabled_colour = button->colour;
    auto disabled = h.find("Read Arena decks");
    ASSERT_TRUE(disabled);
    // The alpha channel is compared: the disabled button is drawn more transparent than the
    // enabled one.
    EXPECT_LT(disabled->colour >> IM_COL32_A_SHIFT & 0xff, enabled_colour >> IM_COL32_A_SHIFT & 0xff) << "disabled";
    take();
    EXPECT_EQ(web.requests(), 1);
    ASSERT_TRUE(h.find("Deck names: 2 read from Arena; pick them in the Deck column"));
    auto enabled = h.find("Read Arena decks");
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled->colour, enabled_colour);

    // Pressed while idle: a read of its own. Its failure shows red, since a cue names a deck.
    web.set_raw("HTTP/1.1 404 Not Found\r\n\r\n");
    web.set_delay(0ms);
    ASSERT_TRUE(h.click_text("Read Arena decks"));
    EXPECT_TRUE(app->decks_rx.has_value());
    take();
    EXPECT_EQ(web.requests(), 2);
    auto failed = h.find("Deck names: Arena responded HTTP/1.1 404 Not Found. Numbers still work");
    ASSERT_TRUE(failed) << h.all_text();
    EXPECT_EQ(failed->colour, red);
    // Every glyph the strip drew, including "…", was in the font.
    EXPECT_TRUE(h.missing_glyphs().empty());
    // The App is ended while the harness still exists.
    app.reset();
}
