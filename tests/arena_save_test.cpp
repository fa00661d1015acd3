// The "Cues from Arena save" window: its decisions as plain functions, and the window in the
// record, drawn headless, with the scripted file dialogs and the loopback Arena (web server and
// OSC): loading, ticking and adding as one undo step, the automatic reload, Arena's live state
// against the save, the live scan, filling end times and the show lock.
//
// BRELLOX_SHOTS=<folder> keeps pictures of the window as the tests draw it.
#include <fcntl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app.h"
#include "app_fakes.h"
#include "arena_fake.h"
#include "avc_gen.h"
#include "fixtures.h"
#include "fsutil.h"
#include "model_json.h"
#include "quit_guard.h"
#include "theme.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using avc::SmpteClip;

namespace {

const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-arena-save-home");
    return true;
}();

const fs::path DATA = fs::path(BRELLOX_SOURCE_DIR) / "tests" / "data";
// The Arena save window, by its ImGui id.
constexpr std::string_view ARENA_WINDOW = "###arena_save";

SmpteClip clip(uint32_t deck, uint32_t column, uint32_t layer, double start, double end, const char* name = "c",
               uint8_t input = 1) {
    return SmpteClip{name, start, end, deck, layer, column, input};
}

std::vector<SmpteClip> read_fixture(const char* name) {
    auto r = avc::read(DATA / name);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<SmpteClip>{};
}

model::Cue cue(const char* id, model::Action action, uint32_t deck, uint32_t layer, uint32_t column,
               const char* time = "00:00:00:00") {
    model::Cue c = model::Cue::defaults();
    c.id = id;
    c.action = action;
    c.deck = deck;
    c.layer = layer;
    c.column = column;
    c.time = time;
    return c;
}

// Sets the file's modification time `ago` before now (negative: ahead of now).
void set_mtime(const fs::path& p, std::chrono::nanoseconds ago) {
    auto t = std::chrono::system_clock::now().time_since_epoch() - ago;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(t);
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = secs.count();
    ts[0].tv_nsec = ts[1].tv_nsec = long((t - secs).count());
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

}  // namespace

// ---- Decisions ----

TEST(ArenaSaveDecisions, ClipsInForceAndTheDifferenceFromArena) {
    i18n::set_lang(i18n::Lang::En);
    app::ArenaSave s;
    s.path = "/shows/Gala.avc";
    s.clips = {clip(2, 1, 1, 0, 1, "save d2"), clip(1, 1, 1, 0, 1, "a"), clip(1, 2, 1, 0, 1, "b"),
               clip(1, 1, 2, 0, 1, "gone")};
    std::sort(s.clips.begin(), s.clips.end(), [](auto& a, auto& b) {
        return std::tie(a.deck, a.column, a.layer) < std::tie(b.deck, b.column, b.layer);
    });
    const auto saved = s.clips;

    // Without a live scan, or with live reading off, the save is in force.
    EXPECT_EQ(app::effective_clips(s), saved);
    arena::LiveScan scan;
    scan.deck = 2;
    scan.clips = {clip(2, 3, 1, 0, 1, "live c3"), clip(2, 1, 2, 0, 1, "live c1")};
    s.live_scan = scan;
    s.use_live = false;
    EXPECT_FALSE(app::live_in_force(s));
    EXPECT_EQ(app::effective_clips(s), saved);
    // With it, the scan's deck comes from Arena, every other deck from the save; sorted by slot.
    s.use_live = true;
    EXPECT_TRUE(app::live_in_force(s));
    EXPECT_EQ(app::effective_clips(s),
              (std::vector<SmpteClip>{saved[0], saved[1], saved[2], clip(2, 1, 2, 0, 1, "live c1"),
                                      clip(2, 3, 1, 0, 1, "live c3")}));

    // Arena's selected deck 1 has a new SMPTE clip on layer 3, column 5 and no longer the saved
    // one on layer 2, column 1 (names are not compared).
    const auto live = std::make_optional(std::make_pair(
        uint32_t(1), std::vector<arena::LiveClip>{{"A renamed", 1, 1}, {"b", 1, 2}, {"new", 3, 5}}));
    const app::ArenaDiff want{1, {{"new", 3, 5}}, {{"gone", 2, 1}}};
    s.use_live = false;
    EXPECT_EQ(app::arena_diff(s, live, "Gala"), want);
    struct Case {
        const char* why;
        std::function<void(app::ArenaSave&)> change;
        std::string composition = "Gala";
    } none[] = {
        {"live in force", [](app::ArenaSave& x) { x.use_live = true; }},
        {"another composition", [](app::ArenaSave&) {}, "Show B"},
        {"no composition name", [](app::ArenaSave&) {}, ""},
        {"a save that failed to load", [](app::ArenaSave& x) { x.error = "Cannot read"; }},
        {"no file", [](app::ArenaSave& x) { x.path.reset(); }},
        {"only the last extension goes", [](app::ArenaSave& x) { x.path = "/shows/Gala.avc.avc"; }},
    };
    for (auto& c : none) {
        app::ArenaSave copy;
        copy.path = s.path;
        copy.clips = s.clips;
        copy.live_scan = s.live_scan;
        copy.use_live = false;
        c.change(copy);
        EXPECT_EQ(app::arena_diff(copy, live, c.composition), std::nullopt) << c.why;
    }
    EXPECT_EQ(app::arena_diff(s, std::nullopt, "Gala"), std::nullopt) << "no selected deck";
    // The same clips on both sides: no difference.
    const auto same = std::make_optional(
        std::make_pair(uint32_t(1), std::vector<arena::LiveClip>{{"x", 1, 1}, {"x", 1, 2}, {"x", 2, 1}}));
    EXPECT_EQ(app::arena_diff(s, same, "Gala"), std::nullopt);
    i18n::set_lang(i18n::Lang::ZhHant);
}

TEST(ArenaSaveDecisions, FreshnessOfTheSaveAndTheLiveScan) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    EXPECT_TRUE(app::reload_check_due(std::nullopt, t0));
    EXPECT_FALSE(app::reload_check_due(t0, t0 + 999ms));
    EXPECT_TRUE(app::reload_check_due(t0, t0 + 1s));

    const app::WallTime now = std::chrono::system_clock::now();
    struct Case {
        std::optional<app::WallTime> loaded;
        app::WallTime current;
        bool due;
    } cases[] = {
        {now - 10s, now - 10s, false},  // unchanged
        {now - 10s, now - 2s, true},    // changed and settled
        {now - 10s, now - 1s, true},    // a whole second is enough
        {now - 10s, now - 999ms, false},  // still being written, perhaps
        {std::nullopt, now - 5s, true},   // never known
        {std::nullopt, now, false},
        {now - 10s, now + 1h, true},  // a time ahead of the clock is not waited for
    };
    for (const auto& c : cases) EXPECT_EQ(app::reload_due(c.loaded, c.current, now), c.due);

    app::ArenaSave s;
    EXPECT_TRUE(app::live_scan_due(s, t0));
    s.live_started_at = t0;
    EXPECT_FALSE(app::live_scan_due(s, t0 + 3s));
    EXPECT_TRUE(app::live_scan_due(s, t0 + 3s + 1ns));
    EXPECT_FALSE(app::live_scan_due(s, t0 - 10s)) << "a clock behind the start is never due";
    s.use_live = false;
    EXPECT_FALSE(app::live_scan_due(s, t0 + 1h));
    s.use_live = true;
    auto [tx, rx] = worker::channel<arena::ScanResult>();
    s.live_rx.emplace(std::move(rx));
    EXPECT_FALSE(app::live_scan_due(s, t0 + 1h)) << "one scan at a time";

    using model::FpsMode;
    EXPECT_EQ(app::window_fps(FpsMode::Fps24, 30), 24u);
    EXPECT_EQ(app::window_fps(FpsMode::Fps25, std::nullopt), 25u);
    EXPECT_EQ(app::window_fps(FpsMode::Fps30, 25), 30u);
    EXPECT_EQ(app::window_fps(FpsMode::Auto, 25), 25u);
    EXPECT_EQ(app::window_fps(FpsMode::Auto, std::nullopt), 30u);
}

TEST(ArenaSaveDecisions, DeckAndColumnTexts) {
    i18n::set_lang(i18n::Lang::En);
    const std::vector<arena::Deck> decks = {{"Songs", 1, false}, {"", 2, true}};
    const std::vector<uint32_t> offer = {1, 2, 3};
    EXPECT_EQ(app::arena_deck_choices(offer, decks, std::nullopt),
              (std::vector<std::string>{"1 · Songs", "Deck 2", "Deck 3"}));
    EXPECT_EQ(app::arena_deck_choices(offer, decks, 2u),
              (std::vector<std::string>{"1 · Songs (save)", "Deck 2 (live)", "Deck 3 (save)"}));
    EXPECT_EQ(app::settle_deck(2, offer), 2u);
    EXPECT_EQ(app::settle_deck(0, offer), 1u);
    EXPECT_EQ(app::settle_deck(7, offer), 1u);
    EXPECT_EQ(app::decks_on_offer(read_fixture("gala.avc")), (std::vector<uint32_t>{1, 2}));

    // Start: the earliest in point; end: the latest out point; never below 0.
    auto songs = app::deck_clips(read_fixture("gala.avc"), 1);
    EXPECT_EQ(app::column_rows(songs, 25),
              (std::vector<app::ColumnRow>{
                  {1, "Column 1   00:00:05:00 – 00:02:05:00   L1 Opener – band、L2 Opener – lyrics、L3 Opener – lights"},
                  {2, "Column 2   00:02:05:00 – 00:05:05:00   L1 Ballad – band、L2 Ballad – lyrics"},
                  {3, "Column 3   00:05:10:00 – 00:08:20:00   L1 Finale、L2 Finale confetti"},
              }));
    std::vector<SmpteClip> odd = {clip(1, 4, 2, -500, -100, "before"), clip(1, 4, 1, NAN, 2000, "nan")};
    EXPECT_EQ(app::column_rows(odd, 25),
              (std::vector<app::ColumnRow>{{4, "Column 4   00:00:00:00 – 00:00:02:00   L2 before、L1 nan"}}));
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(app::deck_text(2, decks, 2u), "Deck 2（Arena 現況）");
}

TEST(ArenaSaveDecisions, BatchOfTwoColumnsAndItsPreview) {
    i18n::set_lang(i18n::Lang::En);
    const auto songs = app::deck_clips(read_fixture("gala.avc"), 1);
    const std::vector<arena::Deck> decks = {{"Songs", 1, true}, {"Encore", 2, false}};
    app::ArenaSave s;
    s.deck = 1;
    s.ticked = {2, 1};
    s.whole_column = true;
    s.clear_when_ended = true;
    // The list has numbers up to 7 and uses colours 1 and 2; one cue equals a planned one.
    model::Cue seven = cue("x", model::Action::Clip, 1, 2, 2, "00:02:06:00");
    seven.num = "7";
    seven.color = 1;
    model::Cue two = cue("y", model::Action::Clear, 1, 1, 1);
    two.num = "2a";
    two.color = 2;
    const std::vector<model::Cue> listed = {seven, two};

    const app::ArenaBatch b = app::arena_batch(s, songs, decks, listed, 30);
    struct Want {
        const char* num;
        const char* id;
        const char* time;
        model::Action action;
        uint32_t layer, column;
        uint8_t ltc;
        std::vector<model::LayerEnd> ends;
        bool listed;
    } want[] = {
        {"8", "gen-5000-Column-0-1", "00:00:05:00", model::Action::Column, 1, 1, 1,
         {{1, "00:02:05:00"}, {2, "00:02:05:00"}, {3, "00:01:05:00"}}, false},
        {"9", "gen-125000-Clip-1-2", "00:02:05:00", model::Action::Clip, 1, 2, 1, {{1, "00:05:05:00"}}, false},
        {"10", "gen-126000-Clip-2-2", "00:02:06:00", model::Action::Clip, 2, 2, 1, {{2, "00:04:56:00"}}, true},
    };
    ASSERT_EQ(b.cues.size(), std::size(want));
    ASSERT_EQ(b.listed.size(), b.cues.size());
    for (size_t i = 0; i < b.cues.size(); ++i) {
        const model::Cue& c = b.cues[i];
        EXPECT_EQ(c.num, want[i].num);
        EXPECT_EQ(c.id, want[i].id);
        EXPECT_EQ(c.time, want[i].time);
        EXPECT_EQ(c.action, want[i].action) << c.id;
        EXPECT_EQ(c.deck, 1u);
        EXPECT_EQ(c.deckName, "Songs");
        EXPECT_EQ(c.layer, want[i].layer) << c.id;
        EXPECT_EQ(c.column, want[i].column) << c.id;
        EXPECT_EQ(c.ltc, want[i].ltc) << c.id;
        EXPECT_EQ(c.color, 3) << "the smallest colour the list does not use";
        EXPECT_EQ(c.ends, want[i].ends) << c.id;
        EXPECT_EQ(b.listed[i], want[i].listed) << c.id;
    }
    EXPECT_EQ(b.fresh, 2u);
    EXPECT_EQ(b.new_cues(), (std::vector<model::Cue>{b.cues[0], b.cues[1]}));

    EXPECT_EQ(app::preview_row(b.cues[0], false),
              (app::PreviewRow{"00:00:05:00", "Play column", "Column 1", "ends 00:02:05:00", "Column 1 (whole)", false}));
    EXPECT_EQ(app::preview_row(b.cues[2], true),
              (app::PreviewRow{"00:02:06:00", "Play clip", "Layer 2 · slot 2", "ends 00:04:56:00",
                               "Ballad – lyrics (already in list, skipped)", true}));

    // Column 3's layers start apart and on two inputs; without the options: one cue per clip, no ends.
    s.ticked = {3};
    s.whole_column = false;
    s.clear_when_ended = false;
    const app::ArenaBatch c = app::arena_batch(s, songs, decks, {}, 25);
    ASSERT_EQ(c.cues.size(), 2u);
    EXPECT_EQ(c.cues[0].id, "gen-310000-Clip-1-3");
    EXPECT_EQ(c.cues[1].id, "gen-400000-Clip-2-3");
    EXPECT_EQ(c.cues[1].ltc, 2);
    EXPECT_EQ(c.cues[0].num, "1");
    EXPECT_EQ(c.cues[0].color, 1);
    EXPECT_TRUE(c.cues[0].ends.empty());
    EXPECT_EQ(app::preview_row(c.cues[0], false).end, "");
    i18n::set_lang(i18n::Lang::ZhHant);
}

// A batch for a deck whose name Arena gives to another deck too goes by the deck's number: by
// name the cues would select the first deck of that name.
TEST(ArenaSaveDecisions, BatchForADeckWhoseNameIsRepeatedGoesByNumber) {
    const auto clips = read_fixture("gala.avc");
    app::ArenaSave s;
    s.ticked = {1};
    struct Case {
        std::vector<arena::Deck> decks;
        uint32_t deck;
        const char* name;
    } cases[] = {
        {{{"Songs", 1, true}, {"Encore", 2, false}}, 2, "Encore"},
        {{{"Songs", 1, true}, {"Songs", 2, false}}, 2, ""},
        {{{"Songs", 1, true}, {"Songs", 2, false}}, 1, ""},
        {{{"Songs", 1, true}, {"", 2, false}}, 2, ""},
        {{}, 2, ""},
    };
    for (const Case& c : cases) {
        s.deck = c.deck;
        const app::ArenaBatch b = app::arena_batch(s, app::deck_clips(clips, c.deck), c.decks, {}, 30);
        ASSERT_FALSE(b.cues.empty());
        for (const model::Cue& cue : b.cues) {
            EXPECT_EQ(cue.deck, c.deck);
            EXPECT_EQ(cue.deckName, c.name) << c.deck;
        }
    }
}

TEST(ArenaSaveDecisions, EndTimesOfListedCuesAndHowManyWereFilled) {
    const auto clips = read_fixture("two-songs.avc");  // decks 1 and 2
    const std::vector<arena::Deck> decks = {{"Intro", 1, false}, {"Main", 2, true}};
    model::Cue a = cue("a", model::Action::Clip, 1, 1, 2);          // gets its clip's end
    model::Cue locked = cue("b", model::Action::Clip, 1, 1, 1);     // locked: never
    locked.locked = true;
    model::Cue by_name = cue("c", model::Action::Column, 9, 1, 1);  // deck "Main" is Arena's deck 2
    by_name.deckName = " Main ";
    model::Cue same = cue("d", model::Action::Clip, 1, 2, 1);       // already has its end
    same.ends = {{2, "00:01:10:00"}};
    model::Cue clear = cue("e", model::Action::ClearLayer, 1, 1, 1);
    model::Cue nowhere = cue("f", model::Action::Clip, 1, 1, 9);     // no clip in that slot
    model::Cue unknown_name = cue("g", model::Action::Clip, 1, 1, 1);  // a name Arena lacks: its number
    unknown_name.deckName = "Elsewhere";
    std::vector<model::Cue> cues = {a, locked, by_name, same, clear, nowhere, unknown_name};

    const auto updates = app::arena_end_time_updates(cues, clips, decks, 30);
    ASSERT_EQ(updates, (std::vector<app::EndTimeUpdate>{{"a", {{1, "00:04:10:00"}}},
                                                        {"c", {{1, "00:08:00:00"}}},
                                                        {"g", {{1, "00:03:10:00"}}}}));
    EXPECT_EQ(app::cue_deck(by_name, decks), 2u);
    EXPECT_EQ(app::cue_ends_from_save(by_name, clips, decks, 30), updates[1].second);
    EXPECT_EQ(app::cue_ends_from_save(same, clips, decks, 30), std::nullopt);

    // Only cues actually filled count: an id no longer listed, a repeat of an id, and end times a
    // cue already has do not.
    std::vector<app::EndTimeUpdate> more = updates;
    more.push_back({"gone", {{1, "00:00:01:00"}}});
    more.push_back({"a", {{1, "00:04:10:00"}}});
    more.push_back({"d", {{2, "00:01:10:00"}}});
    EXPECT_EQ(app::apply_end_times(cues, more), 3u);
    EXPECT_EQ(cues[0].ends, updates[0].second);
    EXPECT_EQ(cues[2].ends, updates[1].second);
    EXPECT_EQ(cues[6].ends, updates[2].second);
    EXPECT_TRUE(cues[1].ends.empty());
    EXPECT_EQ(app::apply_end_times(cues, more), 0u) << "nothing left to fill";
    // Two cues of one id: the first gets the end times, once.
    std::vector<model::Cue> twins = {cue("t", model::Action::Clip, 1, 1, 1), cue("t", model::Action::Clip, 1, 1, 2)};
    EXPECT_EQ(app::apply_end_times(twins, {{"t", {{1, "x"}}}, {"t", {{1, "y"}}}}), 1u);
    EXPECT_EQ(twins[0].ends, (std::vector<model::LayerEnd>{{1, "y"}}));
    EXPECT_TRUE(twins[1].ends.empty());
}

// ---- The window in the record ----

namespace {

using fakes::FakeGui;

class ArenaWindow : public ::testing::Test {
protected:
    void SetUp() override {
        quit_guard::reset_for_tests();
        settings.lang = "en";
        settings.host = "127.0.0.1";
        settings.opts.restPort = web.port();
    }
    void TearDown() override {
        app.reset();
        h.reset();
        quit_guard::reset_for_tests();
        i18n::set_lang(i18n::Lang::ZhHant);
    }

    void start() {
        h.emplace(i18n::Lang::En);
        std::string file = (dir.path / "settings.json").string();
        ASSERT_TRUE(fsutil::write_file(file, *model_json::to_text(settings)).ok());
        app::Args a;
        a.settings = file;
        a.wav = (dir.path / "none.wav").string();  // no audio device is listed
        app = app::App::create(gui, std::move(a), [this] { return clock; });
        dialogs = std::make_shared<platform::ScriptedDialogs>();
        app->dialogs = dialogs;
        settle_decks();
    }
    // Frames of the whole record, drawn in the harness.
    void frame() {
        h->frame_bare([this] { app->update(gui, h->input()); });
    }
    void settle_decks() {
        for (int i = 0; i < 500 && app->decks_rx; ++i) {
            app->step_take_decks();
            if (app->decks_rx) std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(app->decks_rx.has_value());
    }
    void settle_scan() {
        for (int i = 0; i < 600 && app->arena_save && app->arena_save->live_rx; ++i) {
            frame();
            if (app->arena_save && app->arena_save->live_rx) std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(app->arena_save && !app->arena_save->live_rx);
        frame();
    }
    // Opens the window with live reading off.
    void open_without_live() {
        app->open_arena_save();
        ASSERT_TRUE(app->arena_save.has_value());
        app->arena_save->use_live = false;
        frame();
    }
    // Copies a fixture where a test may change it.
    fs::path fixture(const char* name, const char* as) {
        fs::path p = dir.path / as;
        fs::copy_file(DATA / name, p, fs::copy_options::overwrite_existing);
        return p;
    }
    void choose(const fs::path& p) {
        dialogs->answers.push_back(p.string());
        ASSERT_TRUE(h->click_text("Choose…")) << h->all_text();
        frame();
        ASSERT_TRUE(app->arena_save && app->arena_save->path == p);
    }
    void shot(const std::string& name) {
        if (const char* keep = std::getenv("BRELLOX_SHOTS")) {
            fs::create_directories(keep);
            h->save_png((fs::path(keep) / ("arena-save-" + name + ".png")).string());
        }
    }
    ImU32 colour_of(std::string_view text) {
        auto t = h->find(text);
        EXPECT_TRUE(t) << text << "\n" << h->all_text();
        return t ? t->colour : 0;
    }
    // The lines the worker got since the last call, oldest first, "ERR " before error lines.
    std::vector<std::string> new_lines() {
        auto lines = fakes::worker_lines_since_mark(*app, ++marks);
        if (!lines) ADD_FAILURE() << "the worker never logged mark " << marks;
        return lines.value_or(std::vector<std::string>{});
    }

    fixtures::TempDir dir;
    fake::WebServer web;
    model::Settings settings;
    FakeGui gui;
    app::Instant clock = app::Instant{} + 100s;
    std::optional<ui_test::Harness> h;
    std::unique_ptr<app::App> app;
    std::shared_ptr<platform::ScriptedDialogs> dialogs;
    int marks = 0;
};

fake::Composition gala_in_arena(const char* name = "Gala") {
    fake::Composition c;
    c.name = name;
    c.decks = {{"Songs", true}, {"Encore", false}};
    return c;
}

}  // namespace

TEST_F(ArenaWindow, OpensOnTheSaveOfArenasCompositionAndItsSelectedDeck) {
    const fs::path folder = fs::path(std::getenv("HOME")) / "Documents" / "Resolume Arena" / "Compositions";
    fs::create_directories(folder);
    fs::copy_file(DATA / "gala.avc", folder / "Gala.avc", fs::copy_options::overwrite_existing);
    fake::Composition c = gala_in_arena();
    c.decks[0].selected = false;
    c.decks[1].selected = true;
    web.set(c);
    start();
    ASSERT_EQ(app->composition_name, "Gala");

    app->open_arena_save();
    ASSERT_TRUE(app->arena_save.has_value());
    EXPECT_EQ(app->arena_save->path, folder / "Gala.avc");
    EXPECT_EQ(app->arena_save->clips.size(), 8u);
    EXPECT_TRUE(app->arena_save->whole_column && app->arena_save->clear_when_ended) << "loaded before a deck was chosen";
    EXPECT_EQ(app->arena_save->deck, 2u) << "Arena's selected deck";
    EXPECT_TRUE(app->arena_save->use_live);
    app->arena_save->use_live = false;
    frame();
    EXPECT_TRUE(h->has("Gala.avc"));
    EXPECT_TRUE(h->has("2 · Encore"));
    EXPECT_TRUE(h->has("Column 1   00:10:00:00 – 00:13:20:00   L1 Encore"));
    EXPECT_FALSE(h->has("Note: Arena currently has")) << "the same composition";
    // Opening it again changes nothing.
    app->arena_save->ticked = {1};
    app->open_arena_save();
    EXPECT_EQ(app->arena_save->ticked, (std::set<uint32_t>{1}));

    // The file chooser: one filter for "avc", starting in Arena's compositions folder.
    dialogs->answers.push_back(std::nullopt);
    ASSERT_TRUE(h->click_text("Choose…"));
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, platform::ScriptedDialogs::Kind::Open);
    EXPECT_EQ(dialogs->calls[0].dialog.title, "Cues from Arena save");
    EXPECT_EQ(dialogs->calls[0].dialog.filters,
              (std::vector<platform::FileFilter>{{"Arena composition", {"avc"}}}));
    EXPECT_EQ(dialogs->calls[0].dialog.start_folder, folder.string());
    frame();
    EXPECT_EQ(app->arena_save->path, folder / "Gala.avc") << "a cancelled dialog keeps the save";
    EXPECT_TRUE(h->missing_glyphs().empty());
    fs::remove_all(fs::path(std::getenv("HOME")) / "Documents");
}

// Load a composition through the dialog, tick two columns, add: the planned cues are in the list
// and one undo takes them out again.
TEST_F(ArenaWindow, ChooseTickAddAndUndo) {
    web.set(gala_in_arena("Elsewhere"));
    start();
    // The list has a cue already; the batch numbers on from it and takes the next colour.
    model::Cue old = cue("old", model::Action::Clear, 1, 1, 1, "00:00:01:00");
    old.num = "4";
    old.color = 1;
    app->settings.cues = {old};

    open_without_live();
    EXPECT_TRUE(h->has("(none chosen)"));
    EXPECT_FALSE(h->has("Reload"));
    EXPECT_FALSE(h->has("Tick the columns")) << "nothing else before a save";
    const fs::path save = fixture("gala.avc", "Gala.avc");
    choose(save);
    ASSERT_FALSE(app->arena_save->error.has_value()) << *app->arena_save->error;
    EXPECT_EQ(app->arena_save->deck, 1u) << "Arena's selected deck";
    EXPECT_FALSE(app->arena_save->whole_column) << "a deck was chosen before the load";
    const std::string saved = app::local_time_text(*app::file_mtime(save), "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(colour_of("Saved " + saved + " — only saved content is visible"), theme::TEXT_SECONDARY);
    EXPECT_EQ(colour_of("Note: Arena currently has “Elsewhere” open, a different name from this save"),
              theme::ACCENT_ORANGE);
    EXPECT_TRUE(h->has("1 · Songs"));
    EXPECT_TRUE(h->has("Preview: 0 cues (timecode at 30 fps)"));
    EXPECT_TRUE(h->has("Add to cue list (0)"));

    ASSERT_TRUE(h->click_text("Column 1   00:00:05:00"));
    ASSERT_TRUE(h->click_text("Column 2   00:02:05:00"));
    ASSERT_TRUE(h->click_text("Fire the first ticked column as a whole column"));
    ASSERT_TRUE(h->click_text("Clear each layer when its clip ends"));
    frame();
    EXPECT_EQ(app->arena_save->ticked, (std::set<uint32_t>{1, 2}));
    ASSERT_TRUE(app->arena_save->whole_column && app->arena_save->clear_when_ended);
    EXPECT_TRUE(h->has("Preview: 3 cues (timecode at 30 fps)"));
    EXPECT_EQ(colour_of("Play column"), theme::TEXT);
    EXPECT_TRUE(h->has("Column 1 (whole)"));
    EXPECT_TRUE(h->has("Layer 2 · slot 2"));
    EXPECT_EQ(colour_of("ends 00:02:05:00"), theme::TEXT_SECONDARY);
    auto time = h->find("00:02:06:00");
    ASSERT_TRUE(time);
    EXPECT_NEAR(time->size, theme::MONOSPACE_SIZE, 0.5);
    shot("ticked");
    new_lines();

    ASSERT_TRUE(h->click_text("Add to cue list (3)"));
    frame();
    std::vector<std::string> got;
    for (const auto& c : app->settings.cues)
        got.push_back(c.num + " " + c.time + " " + c.id + " " + std::string(model::to_text(c.action)) + " deck " +
                      std::to_string(c.deck) + " " + c.deckName + " L" + std::to_string(c.layer) + " C" +
                      std::to_string(c.column) + " LTC" + std::to_string(c.ltc) + " colour " +
                      std::to_string(c.color) + " ends " + std::to_string(c.ends.size()));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "4 00:00:01:00 old clear deck 1  L1 C1 LTC1 colour 1 ends 0",
                       "5 00:00:05:00 gen-5000-Column-0-1 column deck 1 Songs L1 C1 LTC1 colour 2 ends 3",
                       "6 00:02:05:00 gen-125000-Clip-1-2 clip deck 1 Songs L1 C2 LTC1 colour 2 ends 1",
                       "7 00:02:06:00 gen-126000-Clip-2-2 clip deck 1 Songs L2 C2 LTC1 colour 2 ends 1",
                   }));
    EXPECT_EQ(new_lines(), std::vector<std::string>{"Added 3 cues from the save (Ctrl+Z to undo)"});
    EXPECT_TRUE(app->settings_dirty_at.has_value());
    // Now all three are listed: grey, marked, and nothing left to add.
    EXPECT_TRUE(h->has("Add to cue list (0)"));
    EXPECT_EQ(colour_of("Column 1 (whole) (already in list, skipped)"), theme::TEXT_SECONDARY);
    shot("added");
    ASSERT_TRUE(h->click_text("Add to cue list (0)"));
    EXPECT_EQ(app->settings.cues.size(), 4u) << "a disabled button adds nothing";

    // The third column, staggered and on two inputs, goes to LTC 2 for its second layer.
    ASSERT_TRUE(h->click_text("Column 3   00:05:10:00"));
    frame();
    ASSERT_TRUE(h->click_text("Add to cue list (2)"));
    frame();
    ASSERT_EQ(app->settings.cues.size(), 6u);
    EXPECT_EQ(app->settings.cues[5].id, "gen-400000-Clip-2-3");
    EXPECT_EQ(app->settings.cues[5].ltc, 2);
    EXPECT_EQ(app->settings.cues[5].color, 3) << "a batch of its own, a colour of its own";

    // One undo per batch.
    app->undo();
    EXPECT_EQ(app->settings.cues.size(), 4u);
    app->undo();
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].id, "old");
    // Choosing a file again clears the ticks.
    choose(save);
    EXPECT_TRUE(app->arena_save->ticked.empty());
    EXPECT_TRUE(h->missing_glyphs().empty());
}

// Arena names both decks alike: the cues added for the second go by its number, and the log
// still warns about the names.
TEST_F(ArenaWindow, CuesForADeckWhoseNameIsRepeatedGoByNumber) {
    fake::Composition c = gala_in_arena("Elsewhere");
    c.decks = {{"Songs", false}, {"Songs", true}};
    web.set(c);
    start();
    const auto lines = new_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERR Arena has decks with the same name: Songs (by name only the first is used; please "
                        "rename them)"),
              lines.end());
    open_without_live();
    choose(fixture("gala.avc", "Gala.avc"));
    ASSERT_EQ(app->arena_save->deck, 2u) << "Arena's selected deck";
    EXPECT_TRUE(h->has("2 · Songs"));
    ASSERT_TRUE(h->click_text("Column 1   00:10:00:00")) << h->all_text();
    frame();
    ASSERT_TRUE(h->click_text("Add to cue list (1)")) << h->all_text();
    frame();
    ASSERT_EQ(app->settings.cues.size(), 1u);
    EXPECT_EQ(app->settings.cues[0].deck, 2u);
    EXPECT_EQ(app->settings.cues[0].deckName, "");
}

// Every language draws the window with its own glyphs and keeps both actions inside the window.
TEST_F(ArenaWindow, EveryLanguageDrawsWholeWithTheActionsInReach) {
    web.set(gala_in_arena());
    start();
    open_without_live();
    choose(fixture("gala.avc", "Gala.avc"));
    app->arena_save->ticked = {1, 2};
    app->arena_save->whole_column = true;
    h->move(ImVec2(1, 1));  // no tooltip over the window
    for (i18n::Lang lang : i18n::ALL_LANGS) {
        SCOPED_TRACE(i18n::code(lang));
        i18n::set_lang(lang);
        frame();
        frame();
        EXPECT_TRUE(h->missing_glyphs().empty()) << h->all_text();
        ImGuiWindow* w = ImGui::FindWindowByName("Cues from Arena save###arena_save");
        ASSERT_TRUE(w);
        for (const std::string& label : {i18n::msg_add_to_cue_list(i18n::Num(3)),
                                         i18n::msg_fill_end_times_button(i18n::Num(0))}) {
            auto t = h->find(label);
            ASSERT_TRUE(t) << label << "\n" << h->all_text();
            EXPECT_GE(t->rect.min.x, w->Pos.x) << label;
            EXPECT_LE(t->rect.max.x, w->Pos.x + w->Size.x) << label;
            EXPECT_LE(t->rect.max.y, w->Pos.y + w->Size.y) << label;
        }
        shot(std::string("ticked-") + i18n::code(lang));
    }
}

// A long plan scrolls in its own area; the columns' list stays short; the actions stay in view.
TEST_F(ArenaWindow, LongListsScrollAndTheActionsStayInView) {
    start();
    open_without_live();
    const fs::path save = dir.path / "big.avc";
    ASSERT_TRUE(fsutil::write_file(save, avc_gen::big_composition(2, 8, 12)).ok());
    choose(save);
    app->arena_save->ticked = {1, 2, 3, 4, 5, 6};
    frame();
    frame();
    const size_t planned = app::arena_batch(*app->arena_save, app::deck_clips(app->arena_save->clips, 1), app->decks,
                                            app->settings.cues, 30)
                               .cues.size();
    ASSERT_GT(planned, 30u);
    ImGuiWindow* w = ImGui::FindWindowByName("Cues from Arena save###arena_save");
    ASSERT_TRUE(w);
    const float bottom = w->Pos.y + w->Size.y;
    shot("long");
    auto add = h->find("Add to cue list (" + std::to_string(planned) + ")");
    auto fill = h->find("Fill in end times for listed cues (0)");
    ASSERT_TRUE(add && fill) << h->all_text();
    EXPECT_LT(fill->rect.max.y, bottom) << "the window grew to show it";
    EXPECT_GT(w->Size.y, 640) << "taller than at first";
    EXPECT_TRUE(h->has("Column 1   "));
    EXPECT_FALSE(h->has("Column 12   ")) << "the columns' list shows a few rows and scrolls";
    size_t rows = h->find_all("Play clip").size() + h->find_all("Play column").size();
    EXPECT_GT(rows, 5u);
    EXPECT_LT(rows, planned) << "the preview shows part of the plan and scrolls";
    ASSERT_TRUE(h->click_text("Add to cue list ("));
    EXPECT_EQ(app->settings.cues.size(), planned);
}

TEST_F(ArenaWindow, ReloadsTheSaveOnceArenaHasWrittenIt) {
    start();
    open_without_live();
    const fs::path save = fixture("two-songs.avc", "show.avc");
    set_mtime(save, 10s);
    choose(save);
    EXPECT_TRUE(app->arena_save->whole_column) << "no deck was chosen before the load";
    EXPECT_TRUE(h->has_in(ARENA_WINDOW, "Deck"));
    ASSERT_TRUE(h->click_text("Column 2   00:03:10:00"));
    EXPECT_FALSE(h->has("Column 3"));

    // Arena writes the save: within a second of the frame's clock, once the file has settled.
    fs::copy_file(DATA / "gala.avc", save, fs::copy_options::overwrite_existing);
    set_mtime(save, 300ms);
    clock += 1s;
    frame();
    EXPECT_FALSE(h->has("Column 3")) << "a file younger than a second is left for later";
    set_mtime(save, 2s);
    clock += 500ms;
    frame();
    EXPECT_FALSE(h->has("Column 3")) << "checked once a second";
    clock += 500ms;
    frame();
    frame();
    ASSERT_TRUE(h->has("Column 3   00:05:10:00")) << h->all_text();
    EXPECT_EQ(colour_of("✓ Arena save changed — reloaded automatically"), theme::ACCENT_GREEN);
    EXPECT_EQ(app->arena_save->ticked, (std::set<uint32_t>{2})) << "an automatic reload keeps the ticks";
    const std::string saved = app::local_time_text(*app::file_mtime(save), "%Y-%m-%d %H:%M:%S");
    EXPECT_TRUE(h->has("Saved " + saved));
    // The notice goes after 4 s; nothing is read again while the file stays as it is.
    clock += 3900ms;
    frame();
    EXPECT_TRUE(h->has("reloaded automatically"));
    clock += 100ms;
    frame();
    EXPECT_FALSE(h->has("reloaded automatically"));

    // By hand.
    ASSERT_TRUE(h->click_text("Reload"));
    frame();
    EXPECT_EQ(colour_of("✓ Reloaded"), theme::ACCENT_GREEN);

    // A save that can no longer be read shows why, and its clips are gone; it is still watched.
    fs::remove(save);
    ASSERT_TRUE(h->click_text("Reload"));
    frame();
    auto error = h->find("Cannot read " + save.string());
    ASSERT_TRUE(error) << h->all_text();
    EXPECT_EQ(error->colour, theme::ERROR_RED);
    EXPECT_FALSE(h->has("Tick the columns"));
    EXPECT_FALSE(h->has("No SMPTE clips in this save")) << "a failed load says why instead";
    fs::copy_file(DATA / "two-songs.avc", save);
    set_mtime(save, 5s);
    clock += 1s;
    frame();
    frame();
    EXPECT_TRUE(h->has("Column 2   00:03:10:00"));
    EXPECT_FALSE(h->has("Cannot read"));

    // A save without SMPTE clips.
    ASSERT_TRUE(fsutil::write_file(save, "<Composition/>").ok());
    set_mtime(save, 5s);
    clock += 1s;
    frame();
    frame();
    EXPECT_EQ(colour_of("No SMPTE clips in this save"), theme::TEXT_SECONDARY);
    EXPECT_FALSE(h->has_in(ARENA_WINDOW, "Deck")) << "no deck to choose";
}

// Arena reports SMPTE clips for its selected deck that the save does not have, and the other way
// round: the window says so, until the names of composition and save differ.
TEST_F(ArenaWindow, ArenasLiveStateAgainstTheSave) {
    fake::Composition c = gala_in_arena();
    auto smpte = [](const char* name, const char* transport = "SMPTE 1") { return fake::Clip{name, "Connected", transport, std::nullopt}; };
    fake::Clip empty{"", "Empty", "Timeline", std::nullopt};
    c.layers = {
        {{smpte("Opener – band"), smpte("Ballad – band"), smpte("Finale")}},
        {{smpte("Opener – lyrics"), smpte("Ballad – lyrics"), smpte("Finale confetti", "Timeline")}},
        {{smpte("Opener – lights"), empty, empty, empty, smpte("Sparkle", "SMPTE 2")}},
    };
    web.set(c);
    start();
    ASSERT_TRUE(app->live_smpte.has_value());
    open_without_live();
    choose(fixture("gala.avc", "Gala.avc"));
    const std::string head =
        "⚠ Arena deck 1 has SMPTE changes not in the save yet — press ⌘S in Arena and this reloads automatically:";
    EXPECT_EQ(colour_of(head), theme::ACCENT_ORANGE);
    EXPECT_EQ(colour_of("+ Column 5 · Layer 3 Sparkle (SMPTE in Arena, not in the save)"), theme::ACCENT_ORANGE);
    EXPECT_EQ(colour_of("− Column 3 · Layer 2 Finale confetti (SMPTE in the save, no longer in Arena)"),
              theme::ACCENT_ORANGE);
    auto head_text = h->find(head);
    auto added = h->find("+ Column 5");
    auto removed = h->find("− Column 3");
    ASSERT_TRUE(head_text && added && removed);
    EXPECT_LT(head_text->rect.max.y, added->rect.min.y);
    EXPECT_LT(added->rect.max.y, removed->rect.min.y);
    EXPECT_FALSE(h->has("Note: Arena currently has"));
    shot("difference");

    // The window keeps the deck list a few seconds fresh: Arena now has Show B open.
    const int before = web.requests();
    web.set(gala_in_arena("Show B"));
    clock += 3s;
    frame();
    EXPECT_EQ(web.requests(), before) << "not before 3 s";
    clock += 1ms;
    frame();
    settle_decks();
    frame();
    EXPECT_EQ(web.requests(), before + 1);
    EXPECT_FALSE(h->has("SMPTE changes not in the save"));
    EXPECT_TRUE(h->has("Note: Arena currently has “Show B” open, a different name from this save"));
    EXPECT_TRUE(h->missing_glyphs().empty());
}

// Live reading: Arena's selected deck is measured over OSC and replaces that deck of the save.
TEST_F(ArenaWindow, TheLiveScanReplacesArenasSelectedDeck) {
    const uint16_t reply = fake::free_udp_port();
    fake::OscPort osc(reply);
    ASSERT_TRUE(osc.ok());
    fake::Composition c = gala_in_arena();
    c.decks[0].selected = false;
    c.decks[1].selected = true;
    c.layers = {
        {{fake::Clip{"Live one", "Connected", "SMPTE 1", 60000.0}}},
        {{fake::Clip{"Live two", "Connected", "SMPTE 2", 30000.0}, fake::Clip{"No answer", "Connected", "SMPTE 1", std::nullopt}}},
    };
    web.set(c);
    osc.clip(1, 1, 2000, 0, 1, 0);       // no length of its own: the file's, in to out
    osc.clip(2, 1, 4000, 0.25, 0.75, 0);  // half of the file
    settings.port = osc.port();
    settings.opts.oscReplyPort = reply;
    start();
    // Arena's answer is held until the first frame has been drawn, so the scan is still running
    // then (a quick one could end while the frame is drawn again for its new characters).
    web.hold(true);
    app->open_arena_save();
    app->load_arena_save(*app->arena_save, fixture("gala.avc", "Gala.avc"));
    frame();
    ASSERT_EQ(app->arena_save->live_started_at, clock) << "a scan starts with the window";
    ASSERT_TRUE(app->arena_save->live_rx) << "the scan ended before Arena answered: "
                                          << app->arena_save->live_error.value_or("");
    EXPECT_EQ(colour_of("Reading…"), theme::TEXT_SECONDARY);
    web.hold(false);
    settle_scan();

    const auto& scan = app->arena_save->live_scan;
    ASSERT_TRUE(scan.has_value()) << app->arena_save->live_error.value_or("");
    EXPECT_EQ(scan->deck, 2u);
    EXPECT_EQ(scan->skipped, std::vector<std::string>{"No answer"});
    auto live = h->find("✓ deck 2 is live from Arena (2 SMPTE clips, ");
    ASSERT_TRUE(live) << h->all_text();
    EXPECT_EQ(live->colour, theme::ACCENT_GREEN);
    EXPECT_NEAR(live->size, 12.5, 0.5);
    EXPECT_EQ(colour_of("Skipped (no length or offset): No answer"), theme::TEXT_SECONDARY);
    EXPECT_TRUE(h->has("— deck 2 is live from Arena; other decks come from the save"));
    EXPECT_TRUE(h->has("2 · Encore (live)")) << "Arena's selected deck, read live";
    EXPECT_TRUE(h->has("Column 1   00:00:02:00 – 00:01:02:00   L1 Live one、L2 Live two")) << h->all_text();
    EXPECT_FALSE(h->has("SMPTE changes not in the save")) << "no difference while live is in force";
    shot("live");

    // Planned from the live clips: the clip on SMPTE 2 goes to LTC 2.
    ASSERT_TRUE(h->click_text("Column 1   00:00:02:00"));
    ASSERT_TRUE(h->click_text("Clear each layer when its clip ends"));
    frame();
    ASSERT_TRUE(h->click_text("Add to cue list (2)"));
    frame();
    ASSERT_EQ(app->settings.cues.size(), 2u);
    EXPECT_EQ(app->settings.cues[0].id, "gen-2000-Clip-1-1");
    EXPECT_EQ(app->settings.cues[1].id, "gen-4000-Clip-2-1");
    EXPECT_EQ(app->settings.cues[1].deckName, "Encore");
    EXPECT_EQ(app->settings.cues[1].ltc, 2);
    EXPECT_EQ(app->settings.cues[1].ends, (std::vector<model::LayerEnd>{{2, "00:00:19:00"}}));

    // The other deck still comes from the save.
    ASSERT_TRUE(h->click_text("2 · Encore (live)"));
    frame();  // a popup shows from the frame after it opened
    ASSERT_TRUE(h->click_text("1 · Songs (save)")) << h->all_text();
    frame();
    EXPECT_EQ(app->arena_save->deck, 1u);
    EXPECT_TRUE(app->arena_save->ticked.empty()) << "another deck, no ticks";
    EXPECT_TRUE(h->has("Column 3   00:05:10:00"));

    // Switching live reading off and on starts a scan at once; off, the save is in force again.
    ASSERT_TRUE(h->click_text("Read the current deck straight from Arena"));
    EXPECT_FALSE(app->arena_save->use_live);
    frame();
    EXPECT_FALSE(h->has("is live from Arena"));
    EXPECT_TRUE(h->has("1 · Songs"));
    EXPECT_FALSE(h->has("(save)"));
    ASSERT_TRUE(h->click_text("Read the current deck straight from Arena"));
    frame();
    EXPECT_TRUE(app->arena_save->live_started_at.has_value()) << "no scan started";
    // Closing the window (while the scan runs, unless it was quicker than the frame): the result
    // has nowhere to go.
    app->arena_save.reset();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_FALSE(app->arena_save.has_value());
    EXPECT_TRUE(app->live_scans->wait_idle(10s));
    EXPECT_TRUE(h->missing_glyphs().empty());
}

TEST_F(ArenaWindow, LiveReadFailureFallsBackToTheSave) {
    fake::Composition c = gala_in_arena();
    c.decks[0].selected = false;  // nothing selected in Arena
    web.set(c);
    start();
    app->open_arena_save();
    app->load_arena_save(*app->arena_save, fixture("gala.avc", "Gala.avc"));
    frame();
    settle_scan();
    EXPECT_EQ(colour_of("Live read failed, using the save: No deck is selected in Arena"), theme::ACCENT_ORANGE);
    EXPECT_FALSE(h->has("Reading…"));
    EXPECT_TRUE(h->has("1 · Songs")) << "the save's decks";
    // Scans go on every 3 s.
    clock += 3s + 1ms;
    frame();
    EXPECT_EQ(app->arena_save->live_started_at, clock) << "no scan started";
    settle_scan();
}

TEST_F(ArenaWindow, FillsEndTimesIntoListedCuesAsOneStep) {
    fake::Composition c;
    c.decks = {{"Intro", false}, {"Main", true}};
    web.set(c);
    start();
    model::Cue a = cue("a", model::Action::Clip, 1, 1, 2, "00:03:10:00");
    model::Cue locked = cue("b", model::Action::Clip, 1, 1, 1, "00:00:10:00");
    locked.locked = true;
    model::Cue by_name = cue("c", model::Action::Column, 9, 1, 1, "00:05:00:00");
    by_name.deckName = "Main";
    model::Cue same = cue("d", model::Action::Clip, 1, 2, 1, "00:00:10:00");
    same.ends = {{2, "00:01:10:00"}};
    app->settings.cues = {locked, same, a, by_name};
    open_without_live();
    choose(fixture("two-songs.avc", "show.avc"));
    new_lines();

    ASSERT_TRUE(h->click_text("Fill in end times for listed cues (2)"));
    frame();
    EXPECT_EQ(new_lines(), std::vector<std::string>{"Filled in end times for 2 cues (Ctrl+Z to undo)"});
    ASSERT_EQ(app->settings.cues.size(), 4u);
    EXPECT_EQ(app->settings.cues[2].ends, (std::vector<model::LayerEnd>{{1, "00:04:10:00"}}));
    EXPECT_EQ(app->settings.cues[3].ends, (std::vector<model::LayerEnd>{{1, "00:08:00:00"}}));
    EXPECT_TRUE(app->settings.cues[0].ends.empty()) << "a locked cue is left alone";
    EXPECT_TRUE(h->has("Fill in end times for listed cues (0)"));
    app->undo();
    ASSERT_EQ(app->settings.cues.size(), 4u);
    EXPECT_TRUE(app->settings.cues[2].ends.empty());
    EXPECT_TRUE(app->settings.cues[3].ends.empty());

    // Only cues that were filled are counted: an id that left the list meanwhile is not.
    app->fill_end_times({{"a", {{1, "00:04:10:00"}}}, {"gone", {{1, "00:00:01:00"}}}});
    EXPECT_EQ(new_lines(), std::vector<std::string>{"Filled in end times for 1 cues (Ctrl+Z to undo)"});
}

TEST_F(ArenaWindow, TheShowLockClosesTheWindowAndRefusesItsResults) {
    start();
    open_without_live();
    choose(fixture("two-songs.avc", "show.avc"));
    new_lines();
    app->set_show_lock(true);
    EXPECT_FALSE(app->arena_save.has_value()) << "the lock closes the window";
    frame();
    EXPECT_FALSE(h->has("Cues from Arena save"));
    app->open_arena_save();
    EXPECT_FALSE(app->arena_save.has_value()) << "and keeps it closed";

    // Results the body made in a frame before the lock went on change nothing.
    app->add_cues_from_save({cue("n", model::Action::Clip, 1, 1, 1)});
    app->fill_end_times({{"x", {{1, "00:00:01:00"}}}});
    EXPECT_TRUE(app->settings.cues.empty());
    auto lines = new_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Show lock is on: the cue list can't be changed");
    EXPECT_EQ(lines.back(), "Show lock is on: the cue list can't be changed");
    EXPECT_TRUE(app->history.undo_stack.empty());

    // A file chosen after the window closed is dropped.
    app->set_show_lock(false);
    app->deliver_dialog(app::DialogResult{app::DialogResult::ArenaSave{(dir.path / "show.avc").string()}});
    frame();
    EXPECT_FALSE(app->arena_save.has_value());
    EXPECT_FALSE(app->dialog_rx.has_value());

    // The window's close button closes it.
    open_without_live();
    ImGuiWindow* w = ImGui::FindWindowByName("Cues from Arena save###arena_save");
    ASSERT_TRUE(w);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    h->click(ImVec2(w->Pos.x + w->Size.x - pad.x - theme::BODY_SIZE / 2, w->Pos.y + pad.y + theme::BODY_SIZE / 2));
    EXPECT_FALSE(app->arena_save.has_value());
}
