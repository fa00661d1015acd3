// The main view as the frame draws it, through the headless harness: clicks on the top bar, the
// auto-trigger switch, the device, channel and grid controls, what reaches the worker, the show
// lock, and the lanes, monitors and log as they appear.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "app.h"
#include "fixtures.h"
#include "fsutil.h"
#include "ltc_signal.h"
#include "model_json.h"
#include "quit_guard.h"
#include "theme.h"
#include "ui/cue_list.h"
#include "ui/menu_bar.h"
#include "ui_harness.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui_test::Harness;
using worker::LtcState;

namespace {

const bool scratch_home = [] {
    fixtures::use_scratch_home("brellox-view-home");
    return true;
}();

struct FakeGui : platform::Gui {
    std::shared_ptr<platform::Waker> w = std::make_shared<platform::Waker>();
    std::optional<bool> on_top;

    std::shared_ptr<platform::Waker> waker() override { return w; }
    double input_time() const override { return 0; }
    void set_title(std::string_view) override {}
    void set_on_top(bool on) override { on_top = on; }
    void set_min_size(float, float) override {}
    void close() override {}
};

struct SilentStream : audio::BackendStream {
    std::optional<std::string> play() override { return std::nullopt; }
    std::optional<std::string> pause() override { return std::nullopt; }
};

// Three inputs: "Built-in" (2 channels, the default), "Desk" (4) and "Mic" (1). Every one opens.
struct Devices : audio::Backend {
    struct Dev {
        std::string name;
        size_t channels;
    };
    std::vector<Dev> devs = {{"Built-in", 2}, {"Desk", 4}, {"Mic", 1}};
    std::vector<std::string> opened;
    std::map<std::string, audio::DataFn> feed;  // the newest stream of each device, to play samples into

    audio::Result<std::vector<audio::DeviceId>> devices() override { return std::vector<audio::DeviceId>{0, 1, 2}; }
    std::optional<audio::DeviceId> default_input() override { return 0; }
    std::optional<std::string> name(audio::DeviceId id) override { return devs.at(id).name; }
    bool has_input(audio::DeviceId) override { return true; }
    audio::Result<audio::InputConfig> default_input_config(audio::DeviceId id) override {
        return audio::InputConfig{devs.at(id).channels, 48000, audio::SampleFormat::F32};
    }
    audio::Result<std::unique_ptr<audio::BackendStream>> build_input_stream(audio::DeviceId id, const audio::InputConfig&,
                                                                            audio::DataFn data, audio::ErrorFn) override {
        opened.push_back(devs.at(id).name);
        feed[devs.at(id).name] = std::move(data);
        return std::unique_ptr<audio::BackendStream>(std::make_unique<SilentStream>());
    }
};

model::Cue cue(const char* time, const char* label = "") {
    model::Cue c = model::Cue::defaults();
    c.time = time;
    c.label = label;
    return c;
}

// The command a test looks for, in a form that compares.
std::string describe(const worker::Cmd& c) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, worker::Cmd::SetTarget>) return "target " + v.host + ":" + std::to_string(v.port);
            else if constexpr (std::is_same_v<T, worker::Cmd::SetFps>)
                return "fps " + (v.fps ? std::to_string(*v.fps) : std::string("auto"));
            else if constexpr (std::is_same_v<T, worker::Cmd::SetOptions>)
                return std::string("options armed=") + (v.opts.armed ? "1" : "0");
            else if constexpr (std::is_same_v<T, worker::Cmd::SetListening>) return v.on ? "listening on" : "listening off";
            else if constexpr (std::is_same_v<T, worker::Cmd::Log>) return "log " + v.text;
            else if constexpr (std::is_same_v<T, worker::Cmd::SetCues>) return "cues";
            else if constexpr (std::is_same_v<T, worker::Cmd::Frame>) return "frame lane " + std::to_string(v.lane);
            else return "other";
        },
        c.v);
}

class MainViewDrawn : public ::testing::Test {
protected:
    void TearDown() override {
        app.reset();
        h.reset();
        quit_guard::reset_for_tests();
    }

    // The record with `s` as its settings file, drawn by a harness of `display` size. The worker is
    // replaced by a channel the test reads, and a status block it writes.
    void start(model::Settings s, app::Args args = {}, ImVec2 display = ImVec2(1240, 840), bool real_worker = false) {
        quit_guard::reset_for_tests();
        auto text = model_json::to_text(s);
        ASSERT_TRUE(text.ok());
        const std::string file = (dir.path / "settings.json").string();
        ASSERT_TRUE(fsutil::write_file(file, *text).ok());
        args.settings = file;
        h.emplace(i18n::from_code(s.lang), display);
        app = app::App::create(gui, std::move(args), [this] { return clock; }, &backend);
        app->devices = audio::list_inputs(backend);
        if (!real_worker) {
            auto [tx, rx] = worker::channel<worker::Cmd>();
            worker::Handle fake;
            fake.tx = std::move(tx);
            fake.shared = std::make_shared<worker::SharedBlock>();
            app->worker = std::move(fake);
            cmds = std::move(rx);
        }
        draw();
    }
    // One frame of the program, as the runner runs it.
    void draw() {
        h->frame_bare([this] { app->update(gui, h->input()); });
    }
    // What reached the worker since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        while (auto got = cmds.try_recv().value) out.push_back(describe(*got));
        return out;
    }
    bool was_sent(const std::vector<std::string>& got, const std::string& what) {
        return std::find(got.begin(), got.end(), what) != got.end();
    }
    void set_status(const std::function<void(worker::Shared&)>& edit) {
        std::lock_guard lock(app->worker.shared->mu);
        edit(app->worker.shared->data);
    }
    // The top bar's toggles from the right: 0 lock, 1 on top, 2 log, 3 cue toolbar, 4 audio input.
    // The main view starts below the menu bar.
    ImVec2 toggle(int i) const {
        const float right = ImGui::GetIO().DisplaySize.x - 22;
        return ImVec2(right - 15 - 34 * float(i), ui::MENU_BAR_HEIGHT + 16 + 18);
    }
    bool click(std::string_view text) {
        if (!h->click_text(text)) {
            ADD_FAILURE() << "not drawn: " << text << "\n" << h->all_text();
            return false;
        }
        return true;
    }
    // Opens a combo by its shown text (it opens on the release, its list shows a frame later) and
    // picks an entry.
    void choose(std::string_view combo_text, std::string_view entry) {
        h->frames(20);  // a third of a second after the last click, as a hand would
        if (!click(combo_text)) return;
        h->frames(1);
        // The list is drawn last, above the rest.
        auto all = h->find_all(entry);
        if (all.empty()) {
            ADD_FAILURE() << "not in the list: " << entry << "\n" << h->all_text();
            return;
        }
        h->click(all.back().rect.center());
    }
    // A hover text shows from the second frame the pointer rests (ImGui sizes a new window first).
    void hover(ImVec2 at) {
        h->move(at);
        h->frames(1);
    }

    fixtures::TempDir dir;
    FakeGui gui;
    Devices backend;
    app::Instant clock = app::Instant{} + 100s;
    std::optional<Harness> h;
    std::unique_ptr<app::App> app;
    worker::Receiver<worker::Cmd> cmds;
};

model::Settings english() {
    model::Settings s;
    s.lang = "en";
    return s;
}

}  // namespace

TEST_F(MainViewDrawn, TopBarTogglesFlipTheirSettingsAndMarkThemChanged) {
    start(english());
    set_status([](worker::Shared& st) { st.log.push_front({"12:00:00", "Ready here", false}); });
    draw();
    ASSERT_TRUE(h->has("Audio input"));
    ASSERT_TRUE(h->has("Ready here"));

    struct Case {
        int index;
        bool model::Settings::*flag;
        const char* hover_before;
        const char* hover_after;
    };
    const Case cases[] = {
        {4, &model::Settings::showInput, "Hide audio input", "Audio input hidden. Click to show"},
        {3, &model::Settings::showCueTools, "Hide the cue list toolbar and column headers",
         "Cue toolbar hidden. Click to show"},
        {2, &model::Settings::showLog, "Hide the log at the bottom", "Log hidden. Click to show"},
        {1, &model::Settings::onTop, "Always on top: keep this window above other windows",
         "Always on top. Click to turn off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hover_before);
        const bool before = app->settings.*c.flag;
        app->settings_dirty_at.reset();
        app->min_size_sent = true;
        hover(toggle(c.index));
        EXPECT_TRUE(h->has(c.hover_before)) << h->all_text();
        h->click(toggle(c.index));
        EXPECT_EQ(app->settings.*c.flag, !before);
        EXPECT_EQ(app->settings_dirty_at, clock);
        EXPECT_EQ(app->min_size_sent, c.index == 1);  // the panels change the window's minimum size
        hover(toggle(c.index));
        EXPECT_TRUE(h->has(c.hover_after)) << h->all_text();
    }
    // Hidden: the audio input card and the log; the LTC 1 level bar stays.
    EXPECT_FALSE(h->has("Audio input"));
    EXPECT_FALSE(h->has("Ready here"));
    // The window level goes through the runner, both ways.
    EXPECT_EQ(gui.on_top, true);
    h->click(toggle(1));
    EXPECT_EQ(gui.on_top, false);
    EXPECT_FALSE(app->settings.onTop);
    // Written 0.3 s after the last change.
    clock += 301ms;
    draw();
    EXPECT_FALSE(app->settings_dirty_at);
    auto saved = model_json::from_text<model::Settings>(*fsutil::read_text(dir.path / "settings.json"));
    ASSERT_TRUE(saved.ok());
    EXPECT_FALSE(saved->showInput);
    EXPECT_FALSE(saved->showCueTools);
    EXPECT_FALSE(saved->showLog);
    EXPECT_TRUE(h->missing_glyphs().empty());
}

TEST_F(MainViewDrawn, TheLockDisablesTheGridInTheSameFrameAndItsLabelFollowsOnTheNext) {
    start(english());
    sent();
    const auto caption = h->find("Frame rate");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->colour >> IM_COL32_A_SHIFT, 255u);

    h->click(toggle(0));  // the frame of the click
    EXPECT_TRUE(app->settings.locked);
    const auto disabled = h->find("Frame rate");
    ASSERT_TRUE(disabled) << h->all_text();
    EXPECT_LT(disabled->colour >> IM_COL32_A_SHIFT, 255u);  // the grid below: already disabled
    // The top bar's label, from the next frame (the cue panel below has its own lock note).
    auto top_bar_label = [&]() -> std::optional<ui_test::DrawnText> {
        for (const auto& t : h->find_all("Show lock on"))
            if (std::abs(t.rect.center().y - toggle(0).y) < 4) return t;
        return std::nullopt;
    };
    EXPECT_FALSE(top_bar_label());
    draw();
    auto label = top_bar_label();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->colour, theme::ACCENT_ORANGE);
    EXPECT_NEAR(label->size, 12.5, 0.01);
    EXPECT_TRUE(was_sent(sent(), "log Show lock: cue list and project are locked"));

    // Locked: the frame rate, address, port and the further machines cannot be used.
    app->settings.opts.extraTargets = {{true, "192.168.1.20", 7000, "Left"}};
    draw();
    click("Auto detect");
    EXPECT_FALSE(h->has("25")) << "the frame-rate list opened";
    click("127.0.0.1");
    h->type("9");
    EXPECT_EQ(app->settings.host, "127.0.0.1");
    const auto port = h->find("7000");
    ASSERT_TRUE(port);
    h->drag(port->rect.center(), ImVec2(port->rect.center().x - 80, port->rect.center().y));
    EXPECT_EQ(app->settings.port, 7000);
    click("+1 more");
    EXPECT_FALSE(app->show_advanced);
    draw();
    EXPECT_TRUE(sent().empty());
    // ... while the device, channel and listen controls stay usable.
    click("Start listening");
    EXPECT_TRUE(app->listening());
    choose("Left (1)", "Right (2)");
    EXPECT_EQ(app->settings.channel, 1u);
    // Released: the grid works again.
    h->click(toggle(0));
    EXPECT_FALSE(app->settings.locked);
    draw();
    EXPECT_FALSE(h->has("Show lock on"));
    click("+1 more");
    EXPECT_TRUE(app->show_advanced);
}

TEST_F(MainViewDrawn, TheAutoTriggerSwitchSendsTheOptions) {
    start(english());
    sent();
    const auto title = h->find("Auto trigger");
    const auto state = h->find("Following timecode");
    ASSERT_TRUE(title && state);
    EXPECT_EQ(title->colour, theme::STRONG);
    EXPECT_EQ(state->colour, theme::TEXT_SECONDARY);
    // The switch is 12 points right of the texts, at the area's right edge, centred on them.
    const ImVec2 knob(ImGui::GetIO().DisplaySize.x - 22 - 23, (title->rect.min.y + state->rect.max.y) / 2);
    h->click(knob);
    EXPECT_FALSE(app->settings.opts.armed);
    EXPECT_EQ(app->settings_dirty_at, clock);
    EXPECT_EQ(sent(), std::vector<std::string>{"options armed=0"});
    EXPECT_TRUE(h->has("Paused (monitoring only, nothing sent)"));
    h->click(knob);
    EXPECT_TRUE(app->settings.opts.armed);
    EXPECT_EQ(sent(), std::vector<std::string>{"options armed=1"});
}

TEST_F(MainViewDrawn, GridEditsReachTheWorker) {
    model::Settings s = english();
    s.opts.extraTargets = {{true, "192.168.1.20", 7000, "Left"}, {true, "192.168.1.21", 7000, ""},
                           {true, "arena-c.local", 7000, "C"}};
    app::Args listen;
    listen.listen = true;
    start(s, listen);
    sent();

    // A frame rate: sent, saved and the inputs reopened; the same one again sends nothing.
    choose("Auto detect", "25");
    EXPECT_EQ(app->settings.fps, model::FpsMode::Fps25);
    auto got = sent();
    EXPECT_TRUE(was_sent(got, "fps 25"));
    EXPECT_TRUE(was_sent(got, "log Listening: Built-in (48000 Hz, 2 channels, reading channel 1)"));
    choose("25", "25");
    EXPECT_TRUE(sent().empty());

    // The address: saved while typing, sent when the field is left, and the deck list read from it
    // (loopback addresses: the read finds nothing there).
    for (int i = 0; i < 250 && app->decks_rx; ++i) {  // the read at start has ended
        std::this_thread::sleep_for(20ms);
        draw();
    }
    ASSERT_FALSE(app->decks_rx);
    click("127.0.0.1");
    h->key(ImGuiKey_A, ui_test::Ctrl);
    h->type("127.0.0.5");
    EXPECT_EQ(app->settings.host, "127.0.0.5");
    app->settings_dirty_at.reset();
    h->type("0");
    EXPECT_EQ(app->settings_dirty_at, clock);
    EXPECT_TRUE(sent().empty());
    const auto read_before = app->decks_read_at;
    clock += 1s;
    h->click(ImVec2(600, 600));  // somewhere else
    EXPECT_EQ(sent(), std::vector<std::string>{"target 127.0.0.50:7000"});
    EXPECT_NE(app->decks_read_at, read_before);
    EXPECT_EQ(app->decks_read_at, clock);

    // The port: each change sends the target; it stops at 1.
    const auto port = h->find("7000");
    ASSERT_TRUE(port);
    const ImVec2 p = port->rect.center();
    h->drag(p, ImVec2(p.x - 10, p.y), 2);
    EXPECT_LT(app->settings.port, 7000);
    got = sent();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "target 127.0.0.50:" + std::to_string(app->settings.port));
    app->settings.port = 3;
    h->frames(20);  // not a double click, which would type into the field
    const auto low = h->find("3");
    ASSERT_TRUE(low);
    h->drag(low->rect.center(), ImVec2(low->rect.center().x - 60, low->rect.center().y), 3);
    EXPECT_EQ(app->settings.port, 1);

    // Two further machines with addresses; the host name is not counted.
    auto more = h->find("+2 more");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->colour, theme::ACCENT_GREEN);
    hover(more->rect.center());
    EXPECT_TRUE(h->has("Also sending to:"));
    EXPECT_TRUE(h->has("Left  192.168.1.20:7000"));
    EXPECT_TRUE(h->has("192.168.1.21:7000"));
    EXPECT_FALSE(h->has("arena-c.local"));
    click("+2 more");
    EXPECT_TRUE(app->show_advanced);
}

// Every number field of the main window is typed into after a single click, and keeps what is typed
// within its range: a minus sign gives the minimum rather than wrapping around to the maximum, a
// number beyond the maximum gives the maximum, and a text that is no number leaves the value.
TEST_F(MainViewDrawn, NumberFieldsTypedAfterOneClickKeepWithinTheirRange) {
    model::Settings s = english();
    model::Cue c = model::Cue::defaults();
    c.id = "one";
    c.time = "00:00:10:00";
    c.action = model::Action::Clip;
    c.ends = {{1, "00:01:00:00"}};  // both fades in use
    s.cues = {c};
    start(s);
    for (int i = 0; i < 250 && app->decks_rx; ++i) {  // the deck read at start has ended
        std::this_thread::sleep_for(20ms);
        draw();
    }
    ASSERT_FALSE(app->decks_rx);
    app->decks.clear();

    // The middle of a cell of the cue's row, from its timecode field and the number column's header.
    auto cell = [&](ui::Col col, float dx = 0) -> std::optional<ImVec2> {
        auto time = h->find("00:00:10:00");
        auto number = h->find("No.");
        if (!time || !number) return std::nullopt;
        const auto layout = ui::row_layout(1000, false);
        const float left = number->rect.min.x - layout.x[size_t(ui::Col::Number)];
        return ImVec2(left + layout.x[size_t(col)] + ui::COLUMN_WIDTH[size_t(col)] / 2 + dx, time->rect.center().y);
    };
    ASSERT_EQ(app->settings.cues.size(), 1u);
    model::Cue& cue = app->settings.cues[0];
    struct Field {
        const char* name;
        std::function<double()> get;
        std::function<void(double)> set;
        double lo, hi, start;
        std::function<std::optional<ImVec2>()> at;  // where the field is, drawn
    };
    const Field fields[] = {
        {"OSC port", [&] { return double(app->settings.port); }, [&](double v) { app->settings.port = uint16_t(v); },
         1, 65535, 7000,
         [&]() -> std::optional<ImVec2> {
             auto port = h->find("7000");
             return port ? std::optional(port->rect.center()) : std::nullopt;
         }},
        {"layer", [&] { return double(cue.layer); }, [&](double v) { cue.layer = uint32_t(v); }, 1, 999, 5,
         [&] { return cell(ui::Col::Layer); }},
        {"column", [&] { return double(cue.column); }, [&](double v) { cue.column = uint32_t(v); }, 1, 999, 6,
         [&] { return cell(ui::Col::Column); }},
        // Without Arena's deck list, a cue without a deck name has a plain number field.
        {"deck", [&] { return double(cue.deck); }, [&](double v) { cue.deck = uint32_t(v); }, 1, 999, 7,
         [&] { return cell(ui::Col::Deck); }},
        {"fade-in", [&] { return double(cue.fadeIn); }, [&](double v) { cue.fadeIn = float(v); }, 0, 10, 2.5,
         [&] { return cell(ui::Col::Fades, -27); }},
        {"fade-out", [&] { return double(cue.fadeOut); }, [&](double v) { cue.fadeOut = float(v); }, 0, 10, 2.5,
         [&] { return cell(ui::Col::Fades, 27); }},
        // With the list, the number sits in the deck picker's popup, beside "Number only".
        {"deck in the picker", [&] { return double(cue.deck); }, [&](double v) { cue.deck = uint32_t(v); }, 1, 999,
         7,
         [&]() -> std::optional<ImVec2> {
             app->decks = {{"Intro", 3, false}, {"Main", 4, true}};
             draw();
             auto face = cell(ui::Col::Deck);
             if (!face) return std::nullopt;
             h->click(*face);
             h->frames(1);  // a popup shows from the frame after it opened
             auto only = h->find("Number only");
             if (!only) return std::nullopt;
             h->frames(30);
             return ImVec2(only->rect.max.x + 40, only->rect.center().y);
         }},
    };
    struct Typed {
        const char* text;
        std::optional<double> number;  // none: no number
    };
    const Typed typed[] = {{"-5", -5},     {"-0", 0},
                           {"0", 0},       {"1000", 1000},
                           {"99999999999", 99999999999.0}, {"abc", std::nullopt}};
    for (const Field& f : fields) {
        for (const Typed& t : typed) {
            f.set(f.start);
            draw();
            h->frames(30);  // half a second after the last click: no double click
            const auto at = f.at();
            ASSERT_TRUE(at) << f.name << "\n" << h->all_text();
            h->click(*at);
            h->key(ImGuiKey_A, ui_test::Ctrl);
            h->type(t.text);
            h->key(ImGuiKey_Enter);
            h->frames(1);
            const double want = t.number ? std::clamp(*t.number, f.lo, f.hi) : f.start;
            EXPECT_EQ(f.get(), want) << f.name << " typed " << t.text;
            if (h->has("Number only")) h->click_text("Cues");  // a click outside closes the picker
        }
    }
}

TEST_F(MainViewDrawn, ChoosingADeviceAndChannelWhileListeningReopensOnTheNewInput) {
    model::Settings s = english();
    s.device = "Desk";
    s.channel = 3;  // the fourth channel of a four-channel device
    app::Args listen;
    listen.listen = true;
    start(s, listen);
    ASSERT_TRUE(app->listening());
    EXPECT_EQ(app->ltc1_source->name, "Desk");
    sent();

    // To a two-channel device: its channel 4 does not exist, so the channel goes back to the first.
    choose("Desk", "Built-in  ·  2 ch");
    EXPECT_EQ(app->settings.device, "Built-in");
    EXPECT_EQ(app->settings.channel, 0u);
    EXPECT_EQ(app->settings_dirty_at, clock);
    ASSERT_TRUE(app->listening());
    EXPECT_EQ(app->ltc1_source->name, "Built-in");
    EXPECT_TRUE(app->snap.has_value());  // the display holds its status across the reopening
    auto got = sent();
    EXPECT_TRUE(was_sent(got, "log Listening: Built-in (48000 Hz, 2 channels, reading channel 1)"));
    EXPECT_TRUE(was_sent(got, "listening on"));

    choose("Left (1)", "Right (2)");
    EXPECT_EQ(app->settings.channel, 1u);
    EXPECT_TRUE(was_sent(sent(), "log Listening: Built-in (48000 Hz, 2 channels, reading channel 2)"));
    EXPECT_EQ(backend.opened, (std::vector<std::string>{"Desk", "Built-in", "Built-in"}));

    // LTC 2 on a device of its own: the row's change reopens both.
    app->settings.ltc2 = true;
    app->settings.device2 = "Mic";
    app->settings.channel2 = 0;
    draw();
    choose("Mic", "Desk  ·  4 ch");
    EXPECT_EQ(app->settings.device2, "Desk");
    ASSERT_TRUE(app->ltc2_source.has_value());
    EXPECT_EQ(app->ltc2_source->name, "Desk");
    EXPECT_TRUE(was_sent(sent(), "log Listening: Built-in (48000 Hz, 2 channels, reading channel 2); LTC 2: Desk channel 1"));

    // Stop listening from its button.
    click("Stop listening");
    EXPECT_FALSE(app->listening());
    EXPECT_TRUE(was_sent(sent(), "listening off"));
    draw();
    EXPECT_TRUE(h->has("Start listening"));
}

// LTC 2's device and channel: what is chosen is what is saved, opened, decoded and reported.
TEST_F(MainViewDrawn, Ltc2DeviceAndChannelChosenAreSavedOpenedAndDecoded) {
    model::Settings s = english();
    s.fps = model::FpsMode::Fps25;
    s.ltc2 = true;
    s.device = "Built-in";
    s.channel = 0;
    s.device2 = "Built-in";
    s.channel2 = 1;
    app::Args listen;
    listen.listen = true;
    start(s, listen);
    ASSERT_TRUE(app->listening());
    EXPECT_FALSE(app->ltc2_source.has_value());  // one stream carries both lanes
    sent();
    // The combo of a row: the lower of two with the same text is LTC 2's.
    auto choose_lower = [&](std::string_view combo_text, std::string_view entry) {
        h->frames(20);
        auto all = h->find_all(combo_text);
        ASSERT_FALSE(all.empty()) << combo_text << "\n" << h->all_text();
        auto lowest = std::max_element(all.begin(), all.end(),
                                       [](const auto& a, const auto& b) { return a.rect.min.y < b.rect.min.y; });
        h->click(lowest->rect.center());
        h->frames(1);
        auto entries = h->find_all(entry);
        ASSERT_FALSE(entries.empty()) << entry << "\n" << h->all_text();
        h->click(entries.back().rect.center());
    };
    // Plays LTC into channel `channel` of the device's newest stream, silence on the others.
    auto play = [&](const std::string& device, size_t channels, size_t channel) {
        ltcsig::Options o;
        o.fps = 25.0;
        o.count = 10;
        const auto sig = ltcsig::encode(o);
        std::vector<float> block(sig.samples.size() * channels, 0.0f);
        for (size_t i = 0; i < sig.samples.size(); ++i) block[i * channels + channel] = sig.samples[i];
        ASSERT_TRUE(backend.feed.count(device));
        backend.feed[device](audio::Block(std::span<const float>(block)));
    };
    auto frames_of = [](const std::vector<std::string>& got, const std::string& what) {
        return std::count(got.begin(), got.end(), what);
    };

    // The channel on the shared device.
    choose_lower("Right (2)", "Left (1)");
    EXPECT_EQ(app->settings.channel2, 0u);
    EXPECT_EQ(app->settings.channel, 0u);
    EXPECT_EQ(app->settings_dirty_at, clock);
    auto got = sent();
    EXPECT_TRUE(was_sent(got, "log Listening: Built-in (48000 Hz, 2 channels, reading channel 1); LTC 2 on channel 1"));
    draw();
    EXPECT_TRUE(h->has("⚠ Same channel as LTC 1"));

    // A device of its own, then its fourth channel.
    choose_lower("Built-in", "Desk  ·  4 ch");
    EXPECT_EQ(app->settings.device2, "Desk");
    EXPECT_EQ(app->settings.device, "Built-in");
    ASSERT_TRUE(app->ltc2_source.has_value());
    EXPECT_EQ(app->ltc2_source->name, "Desk");
    sent();
    choose_lower("Channel 1", "Channel 4");
    EXPECT_EQ(app->settings.channel2, 3u);
    EXPECT_EQ(app->settings.channel, 0u);
    EXPECT_TRUE(was_sent(sent(), "log Listening: Built-in (48000 Hz, 2 channels, reading channel 1); LTC 2: Desk channel 4"));
    ASSERT_FALSE(backend.opened.empty());
    EXPECT_EQ(backend.opened.back(), "Desk");
    draw();
    EXPECT_FALSE(h->has("⚠ Same channel as LTC 1"));

    // LTC on Desk's fourth channel reaches the worker as LTC 2's frames; on its first, nothing.
    play("Desk", 4, 0);
    EXPECT_EQ(frames_of(sent(), "frame lane 1"), 0);
    play("Desk", 4, 3);
    got = sent();
    EXPECT_GT(frames_of(got, "frame lane 1"), 5);
    EXPECT_EQ(frames_of(got, "frame lane 0"), 0);

    // Saved 0.3 s after the last change.
    clock += 400ms;
    draw();
    auto saved = app::load_settings_file(app->settings_path);
    EXPECT_EQ(saved.settings.device2, "Desk");
    EXPECT_EQ(saved.settings.channel2, 3u);
    EXPECT_EQ(saved.settings.device, "Built-in");
    EXPECT_EQ(saved.settings.channel, 0u);
}

// The update badge: only while a downloaded update waits; a click opens the update window.
TEST_F(MainViewDrawn, TheUpdateBadgeShowsOnlyWhileAnUpdateWaits) {
    start(english());
    const updater::State nothing[] = {updater::Idle{}, updater::Checking{}, updater::UpToDate{},
                                      updater::Downloading{"0.7.0", 10, 100}, updater::Failed{"gone"}};
    for (const updater::State& st : nothing) {
        app->updater.set_state(st);
        draw();
        EXPECT_FALSE(h->has("Update 0.7.0")) << st.index();
    }
    app->updater.set_state(updater::Ready{"0.7.0", "/c/B.zip", {}});
    draw();
    auto badge = h->find("Update 0.7.0");
    ASSERT_TRUE(badge) << h->all_text();
    EXPECT_EQ(badge->colour, theme::ACCENT_GREEN);
    EXPECT_NEAR(badge->size, 12.5, 0.01);
    EXPECT_LT(badge->rect.max.x, toggle(4).x - 15);  // left of the toggles
    EXPECT_NEAR(badge->rect.center().y, toggle(4).y, 3);
    hover(badge->rect.center());
    EXPECT_TRUE(h->has("A new version is downloaded. Click to see what's new and install"));
    EXPECT_FALSE(app->show_update);
    h->click(badge->rect.center());
    EXPECT_TRUE(app->show_update);
}

// The saved state follows every part of the show, and comes back when the show does.
TEST_F(MainViewDrawn, SavedStateFollowsTheShow) {
    model::Settings s = english();
    s.project = (dir.path / "Opening Night.brlx").string();
    s.cues = {cue("00:00:01:00", "Intro")};
    s.savedHash = app::show_hash(s);
    start(s);
    auto name = h->find("Opening Night");
    ASSERT_TRUE(name) << h->all_text();
    EXPECT_EQ(name->colour, theme::STRONG);
    EXPECT_NEAR(name->size, 20, 0.01);
    auto saved = h->find("Saved");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->colour, theme::rgb(0x4ade80));
    EXPECT_NEAR(saved->size, 15, 0.01);
    hover(name->rect.center());
    EXPECT_TRUE(h->has(*s.project));  // the full path on hover

    using Edit = std::function<void(model::Settings&)>;
    const std::pair<const char*, Edit> edits[] = {
        {"frame rate", [](model::Settings& x) { x.fps = model::FpsMode::Fps30; }},
        {"host", [](model::Settings& x) { x.host = "127.0.0.9"; }},
        {"port", [](model::Settings& x) { x.port = 7001; }},
        {"options", [](model::Settings& x) { x.opts.deckDelayMs += 1; }},
        {"cue time", [](model::Settings& x) { x.cues[0].time = "00:00:02:00"; }},
        {"cue label", [](model::Settings& x) { x.cues[0].label = "Intro!"; }},
        {"cue added", [](model::Settings& x) { x.cues.push_back(cue("00:00:03:00")); }},
    };
    ASSERT_EQ(app->settings.cues.size(), 1u);
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        const model::Settings before = app->settings;
        edit(app->settings);
        draw();
        auto unsaved = h->find("● Unsaved");
        ASSERT_TRUE(unsaved);
        EXPECT_EQ(unsaved->colour, theme::rgb(0xfbbf24));
        EXPECT_EQ(app->show_hash(), app::show_hash(app->settings));
        app->settings = before;  // as an undo brings it back
        draw();
        EXPECT_TRUE(h->has("Saved"));
        EXPECT_FALSE(h->has("Unsaved"));
    }
}

TEST_F(MainViewDrawn, OneLaneNotListening) {
    start(english());
    const auto dashes = h->find("--:--:--:--");
    ASSERT_TRUE(dashes);
    EXPECT_EQ(dashes->colour, theme::DIM);
    EXPECT_NEAR(dashes->size, 72, 0.01);  // a 1240 window has room for the largest size
    EXPECT_TRUE(h->has("Not started"));
    EXPECT_TRUE(h->has("— fps"));
    EXPECT_FALSE(h->has("LTC 1"));  // one lane: no lane headers or tags
    EXPECT_TRUE(h->has("Untitled"));
    EXPECT_FALSE(h->has("Unsaved"));
    // The monitor sits in the title row, right of the name.
    const auto monitor = h->find("Not started"), name = h->find("Untitled");
    ASSERT_TRUE(monitor && name) << h->all_text();
    EXPECT_NEAR(monitor->rect.center().y, name->rect.center().y, 3);
    EXPECT_TRUE(h->missing_glyphs().empty());
}

TEST_F(MainViewDrawn, TwoLanesListeningWithTheirMonitors) {
    model::Settings s = english();
    s.ltc2 = true;
    s.device2 = "Desk";
    s.fps = model::FpsMode::Fps25;
    s.opts.lookaheadFrames = 3;
    s.cues = {cue("00:00:10:27", "Intro"), cue("00:01:00:00")};
    s.cues[0].ltc = 2;  // beyond LTC 2's rate of 25
    app::Args listen;
    listen.listen = true;
    start(s, listen, ImVec2(870, 600));
    ASSERT_EQ(app->settings.cues.size(), 2u);
    const std::string intro = app->settings.cues[0].id, bare = app->settings.cues[1].id;
    set_status([&](worker::Shared& st) {
        st.lanes[0] = {tc::Tc{1, 0, 0, 0}, true, 30, 30, LtcState::Live};
        st.lanes[1] = {tc::Tc{0, 0, 9, 24}, false, 25, 25, LtcState::Lost};
        st.playing = {bare, intro};
    });
    draw();

    const auto ltc1 = h->find("01:00:00;00"), ltc2 = h->find("00:00:09:24");
    ASSERT_TRUE(ltc1 && ltc2) << h->all_text();
    EXPECT_EQ(ltc1->colour, theme::LIVE_TIMECODE);
    EXPECT_EQ(ltc2->colour, theme::ERROR_RED);
    // The window's minimum width: two lanes get the size of the formula, the same for both.
    EXPECT_GT(ltc1->size, 36);
    EXPECT_LT(ltc1->size, 50);
    EXPECT_NEAR(ltc1->size, ltc2->size, 0.01);
    // LTC 2 ends 30 points left of the auto-trigger texts (its digits' ink a little less).
    const auto title = h->find("Auto trigger"), state = h->find("Following timecode");
    ASSERT_TRUE(title && state);
    EXPECT_NEAR(std::min(title->rect.min.x, state->rect.min.x) - ltc2->rect.max.x, 30, 8);

    // Headers: each tag above its lane, then the monitor.
    for (const char* tag : {"LTC 1", "LTC 2"}) {
        auto t = h->find(tag);
        ASSERT_TRUE(t) << tag;
        EXPECT_EQ(t->colour, theme::ACCENT_GREEN);
        EXPECT_NEAR(t->size, 13, 0.01);
    }
    EXPECT_LT(h->find("LTC 2")->rect.max.y, ltc2->rect.min.y);
    EXPECT_NEAR(h->find("LTC 2")->rect.min.x, ltc2->rect.min.x, 8);
    // Lane 1 detects 30 against a setting of 25; lane 2 is lost; the lookahead only under LTC 1.
    EXPECT_TRUE(h->has("LTC live"));
    EXPECT_TRUE(h->has("LTC lost"));
    auto warning = h->find("⚠ Set 25 fps, receiving 30");
    ASSERT_TRUE(warning) << h->all_text();
    EXPECT_EQ(warning->colour, theme::ACCENT_ORANGE);
    EXPECT_FALSE(h->has("29.97 DF fps"));  // the warning takes the rate's place
    EXPECT_TRUE(h->has("25 fps"));
    EXPECT_EQ(h->find_all("3 fr early").size(), 1u);
    EXPECT_TRUE(h->has("⚠ 1 cue(s) have frames beyond 25 fps"));  // LTC 2's check rate
    // Now playing, in list order: the title row's line.
    auto line = h->find("▶ Intro + 00:01:00:00");
    ASSERT_TRUE(line) << h->all_text();
    EXPECT_NEAR(line->size, 24, 0.01);
    EXPECT_EQ(line->colour, theme::ACCENT_ORANGE);
    // The LTC 2 row and the lost line of the diagnosis.
    EXPECT_TRUE(h->has("LTC 2: no timecode for over 500 ms"));
    EXPECT_TRUE(h->has("● Unsaved"));
    EXPECT_TRUE(h->missing_glyphs().empty());
}

TEST_F(MainViewDrawn, NoSamplesAfterOneAndAHalfSeconds) {
    app::Args listen;
    listen.listen = true;
    start(english(), listen);
    set_status([](worker::Shared& st) { st.lanes[0].state = LtcState::Waiting; });
    const char* none = "No samples: no audio coming in (device not open, wrong device, or microphone permission denied)";
    clock += 1500ms;
    draw();
    EXPECT_FALSE(h->has("No samples"));
    clock += 1ms;
    draw();
    auto line = h->find(none);
    ASSERT_TRUE(line) << h->all_text();
    EXPECT_EQ(line->colour, theme::TEXT_SECONDARY);
    EXPECT_NEAR(line->size, 12, 0.01);
    EXPECT_TRUE(h->has("Waiting for LTC"));
}

TEST_F(MainViewDrawn, TheLogShowsOldestFirstAndSticksToTheBottom) {
    start(english());
    auto add = [&](int i, bool error = false) {
        set_status([&](worker::Shared& st) {
            st.log.push_front({"12:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i), "line " + std::to_string(i), error});
        });
    };
    for (int i = 0; i < 20; ++i) add(i, i == 19);
    draw();
    draw();
    auto last = h->find("line 19");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->colour, theme::ERROR_RED);
    EXPECT_NEAR(last->size, 12, 0.01);
    const auto whole = h->find("12:00:19  line 19");
    ASSERT_TRUE(whole) << h->all_text();
    EXPECT_EQ(whole->text, "12:00:19  line 19");
    EXPECT_FALSE(h->has("line 2 "));
    const auto before_last = h->find("line 18");
    ASSERT_TRUE(before_last) << h->all_text();
    EXPECT_LT(before_last->rect.max.y, last->rect.min.y);  // the newest at the bottom
    EXPECT_EQ(before_last->colour, theme::TEXT_SECONDARY);

    add(20);  // at the end: it follows
    draw();
    draw();
    ASSERT_TRUE(h->has("line 20"));
    const ImVec2 log_area = h->find("line 20")->rect.center();
    h->scroll(log_area, 5);  // the operator scrolls up
    draw();
    ASSERT_FALSE(h->has("line 20"));
    add(21);  // ... and it stays there
    draw();
    draw();
    EXPECT_FALSE(h->has("line 21"));
    h->scroll(log_area, -50);  // back at the end: it follows again
    add(22);
    draw();
    draw();
    EXPECT_TRUE(h->has("line 22"));

    // A line that comes without any input is brought fully into view by the frame the panel asks
    // for, into the place the newest line had.
    for (int i = 0; i < 20 && gui.w->take_due(platform::Waker::Clock::now()); ++i) draw();
    const auto line22 = h->find("line 22");
    ASSERT_TRUE(line22) << h->all_text();
    const float newest = line22->rect.min.y;
    add(23);
    draw();
    for (int i = 0; i < 20 && gui.w->take_due(platform::Waker::Clock::now()); ++i) draw();
    ASSERT_TRUE(h->has("line 23"));
    EXPECT_NEAR(h->find("line 23")->rect.min.y, newest, 0.5f);
    draw();  // and, in place, it asks for no more frames
    EXPECT_FALSE(gui.w->take_due(platform::Waker::Clock::now()));

    // A line wider than the panel is cut and shows whole on hover.
    std::string long_text(400, 'x');
    set_status([&](worker::Shared& st) { st.log.push_front({"12:01:00", long_text, false}); });
    draw();
    draw();
    auto cut = h->find("12:01:00  xxx");
    ASSERT_TRUE(cut);
    EXPECT_NE(h->all_text().find("x…"), std::string::npos);
    EXPECT_EQ(h->all_text().find(long_text), std::string::npos);
    hover(cut->rect.center());
    EXPECT_NE(h->all_text().find("12:01:00  " + long_text.substr(0, 60)), std::string::npos);
}

TEST_F(MainViewDrawn, TraditionalChineseTextsDrawWithoutBoxes) {
    model::Settings s;
    s.ltc2 = true;
    s.channel2 = 0;
    s.locked = true;
    s.cues = {cue("00:00:01:00", "開場")};
    s.opts.lookaheadFrames = -2;
    s.opts.extraTargets = {{true, "127.0.0.2", 7000, "左"}};
    app::Args listen;
    listen.listen = true;
    start(s, listen);
    ASSERT_EQ(app->settings.cues.size(), 1u);
    set_status([&](worker::Shared& st) {
        st.lanes[0] = {tc::Tc{1, 0, 0, 0}, false, 25, 25, LtcState::Live};
        st.playing = {app->settings.cues[0].id};
        st.log.push_front({"12:00:00", "就緒", false});
    });
    draw();
    for (const char* t : {"未命名", "● 未儲存", "演出鎖定中", "自動觸發", "依時間碼切換", "LTC 在線", "延後 2 格", "音訊輸入",
                          "聲道", "影格率", "OSC 埠", "Arena IP", "停止監聽", "⚠ 跟第一組同一軌", "+1 台", "▶ 開場", "就緒"}) {
        EXPECT_TRUE(h->has(t)) << t << "\n" << h->all_text();
    }
    EXPECT_TRUE(h->missing_glyphs().empty()) << h->missing_glyphs().front().in_text;
}

// A WAV file of libltc-made LTC through the real worker: the lane goes live and its time runs.
TEST_F(MainViewDrawn, ListeningToAWavFileShowsTheRunningTimecodeLive) {
    ltcsig::Options o;
    o.fps = 25.0;
    o.start = tc::Tc{1, 0, 0, 0};
    o.count = 250;
    auto sig = ltcsig::encode(o);
    const fs::path wav = dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));
    app::Args args;
    args.wav = wav.string();
    args.listen = true;
    start(english(), args, ImVec2(1240, 840), true);

    const std::regex running("01:00:0\\d:\\d\\d");
    auto shown_time = [&]() -> std::optional<ui_test::DrawnText> {
        for (const auto& t : h->texts())
            if (std::regex_match(t.text, running)) return t;
        return std::nullopt;
    };
    std::optional<ui_test::DrawnText> first;
    // Live at once; the rate once the worker has measured it.
    for (int i = 0; i < 300 && !(first && h->has("LTC live") && h->has("25 fps")); ++i) {
        std::this_thread::sleep_for(20ms);
        clock = app::Clock::now();
        draw();
        first = shown_time();
    }
    ASSERT_TRUE(first) << h->all_text();
    ASSERT_TRUE(h->has("LTC live"));
    EXPECT_EQ(first->colour, theme::LIVE_TIMECODE);
    EXPECT_TRUE(h->has("25 fps"));
    EXPECT_TRUE(h->has("File: ltc.wav"));
    std::this_thread::sleep_for(400ms);
    draw();
    auto later = shown_time();
    ASSERT_TRUE(later);
    EXPECT_GT(later->text, first->text);  // the time runs on
}
