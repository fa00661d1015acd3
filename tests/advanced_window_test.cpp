// The advanced settings window and its editors: their limits, conversions and choices as tables,
// the editors drawn by the headless harness, and the window with the record behind it (what an
// edit sends to the worker, the show lock, the second LTC input, a loss action edited while a WAV
// source plays).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "app_window_rig.h"
#include "engine.h"
#include "ltc_signal.h"
#include "osc.h"
#include "theme.h"
#include "ui/advanced_settings.h"
#include "ui/loss_editors.h"
#include "ui/settings_widgets.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model::LossAction;
using model::RecoverAction;
using rig::Rig;
using ui_test::Harness;

namespace {

// Writes the harness's last frame when BRELLOX_SHOTS names a folder (for looking at).
void shot(const Harness& h, const std::string& name) {
    // Nothing is written unless the variable names a non-empty folder. A failed save counts as a
    // test failure only then.
    const char* dir = std::getenv("BRELLOX_SHOTS");
    if (!dir || !*dir) return;
    EXPECT_TRUE(h.save_png((fs::path(dir) / name).string()));
}

// The first text showing `shown`; with `window` (as the harness names windows), only that window's,
// not what the main view draws behind it.
std::optional<ui_test::DrawnText> find_field(const Harness& h, const std::string& shown, std::string_view window) {
    return window.empty() ? h.find(shown) : h.find_in(window, shown);
}

// Clicks a number field showing `shown`, types `typed` over its value and ends with Enter.
void type_into_number(Harness& h, const std::string& shown, const std::string& typed, std::string_view window = {}) {
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after
    // the failure message.
    auto field = find_field(h, shown, window);
    ASSERT_TRUE(field) << shown << " is not drawn:\n" << h.all_text();
    // The click focuses the field and the typed text goes in. Enter commits it, and one more frame
    // lets the stored value and the shown text catch up.
    h.click(field->rect.center());
    h.type(typed);
    h.key(ImGuiKey_Enter);
    h.frames(1);
}

// Clicks a text field showing `shown` and replaces its whole text with `typed`.
void retype(Harness& h, const std::string& shown, const std::string& typed, std::string_view window = {}) {
    auto field = find_field(h, shown, window);
    ASSERT_TRUE(field) << shown << " is not drawn:\n" << h.all_text();
    h.click(field->rect.center());
    // Ctrl+A selects the whole text so the typing replaces it. An empty replacement needs
    // Backspace to delete the selection.
    h.key(ImGuiKey_A, ui_test::Ctrl);
    if (typed.empty()) h.key(ImGuiKey_Backspace);
    else h.type(typed);
    h.frames(1);  // a field shows what was typed from the next frame on
}

// Drags the field showing `shown` sideways by `dx` points.
void drag_by(Harness& h, const std::string& shown, float dx) {
    h.frames(20);  // a press soon after a click on the same spot is a double click, which types
    auto field = h.find(shown);
    ASSERT_TRUE(field) << shown << " is not drawn:\n" << h.all_text();
    const ImVec2 from = field->rect.center();
    h.drag(from, ImVec2(from.x + dx, from.y));
    h.frames(1);
}

// Opens a combo box by the text it shows and picks an entry of its list.
void choose(Harness& h, const std::string& shown, const std::string& entry) {
    ASSERT_TRUE(h.click_text(shown)) << shown << " is not drawn:\n" << h.all_text();
    h.frames(1);  // a new list is drawn from its second frame on, when its size is known
    // The list is drawn after the window: the last run holding the entry is the list's.
    auto all = h.find_all(entry);
    ASSERT_FALSE(all.empty()) << entry << " is not in the list:\n" << h.all_text();
    // The last matching run is clicked, because the popup list is drawn after the window that
    // opened it.
    h.click(all.back().rect.center());
    h.frames(1);  // the box shows the choice from the next frame on
}

// Records what the cue engine runs, as its own tests write it: sends as "@<delay> <message>".
struct Rec : engine::Sink {
    // Log lines are kept as given. Sends become "@delay description", e.g. "@0 /composition/master
    // 0.5", so a test compares one list of strings.
    std::vector<std::string> out;
    void log(std::string text) override { out.push_back(std::move(text)); }
    void send(osc::Msg msg, uint32_t delay_ms) override {
        out.push_back("@" + std::to_string(delay_ms) + " " + msg.describe());
    }
};

}  // namespace

// ---- Limits and conversions ----

TEST(NumberFields, EachFieldKeepsItsRange) {
    struct Case {
        const char* field;
        ui::NumberLimits limits;
        int64_t typed, kept;
    };
    const Case cases[] = {
        {"deck wait", ui::DECK_DELAY_MS, 0, 0},          {"deck wait", ui::DECK_DELAY_MS, 1001, 1000},
        {"deck wait", ui::DECK_DELAY_MS, -1, 0},         {"lookahead", ui::LOOKAHEAD_FRAMES, -10, -10},
        {"lookahead", ui::LOOKAHEAD_FRAMES, -11, -10},   {"lookahead", ui::LOOKAHEAD_FRAMES, 11, 10},
        {"loss after", ui::LOSS_TIMEOUT_MS, 99, 100},    {"loss after", ui::LOSS_TIMEOUT_MS, 0, 100},
        {"loss after", ui::LOSS_TIMEOUT_MS, 5001, 5000}, {"port", ui::ARENA_PORT, 0, 1},
        {"port", ui::ARENA_PORT, 65535, 65535},          {"port", ui::ARENA_PORT, 65536, 65535},
        {"port", ui::ARENA_PORT, -1, 1},                 {"backup layer", ui::BACKUP_LAYER, 0, 1},
        {"backup layer", ui::BACKUP_LAYER, 100, 99},     {"backup slot", ui::BACKUP_SLOT, 0, 1},
        {"backup slot", ui::BACKUP_SLOT, 999, 999},      {"backup slot", ui::BACKUP_SLOT, 1000, 999},
    };
    // The table shows each field's range: deck wait 0–1000, lookahead −10–10, loss 100–5000, port
    // 1–65535, backup layer 1–99, backup slot 1–999. A value outside a range becomes the nearest
    // end.
    for (const Case& c : cases) EXPECT_EQ(ui::clamp_number(c.limits, c.typed), c.kept) << c.field << " " << c.typed;
}

// Typed into a field on an option of its own type, a value never wraps around.
TEST(NumberFields, StoredInTheOptionsOwnType) {
    Harness h(i18n::Lang::En);
    uint16_t port = 7000;
    uint32_t wait = 60, loss = 500;
    int32_t ahead = 0;
    struct Case {
        const char* typed;
        std::function<void()> draw;
        std::function<int64_t()> stored;
        int64_t kept;
    };
    const auto port_field = [&] { ui::number_field_of("##port", ui::ARENA_PORT, port, "", 96); };
    // 72536 is 65536 + 7000: cut down to 16 bits it would read as 7000, so 65535 proves it was
    // clamped before storing. The twenty-digit texts are beyond int64 as well and still end at the
    // nearest limit.
    const Case cases[] = {
        {"70000", port_field, [&] { return int64_t(port); }, 65535},
        {"72536", port_field, [&] { return int64_t(port); }, 65535},  // 65536 + 7000
        {"-5", [&] { ui::number_field_of("##wait", ui::DECK_DELAY_MS, wait, " ms", 96); },
         [&] { return int64_t(wait); }, 0},
        {"-99999999999999999999", [&] { ui::number_field_of("##ahead", ui::LOOKAHEAD_FRAMES, ahead, " fr", 96); },
         [&] { return int64_t(ahead); }, -10},
        {"99999999999999999999", [&] { ui::number_field_of("##loss", ui::LOSS_TIMEOUT_MS, loss, " ms", 96); },
         [&] { return int64_t(loss); }, 5000},
    };
    for (const Case& c : cases) {
        // Each case draws only its own field, so the last item is that field.
        h.frame(c.draw);
        h.frames(30);  // no double click
        // Thirty frames since the previous click keep this press from being read as a double
        // click.
        h.click(h.last_item().center());
        h.key(ImGuiKey_A, ui_test::Ctrl);
        h.type(c.typed);
        h.key(ImGuiKey_Enter);
        // The stored value is checked right after Enter, without extra frames.
        EXPECT_EQ(c.stored(), c.kept) << c.typed;
    }
}

TEST(NumberFields, ShownWithTheirSuffix) {
    struct Case {
        int64_t value;
        const char* suffix;
        const char* shown;
        const char* format;
    };
    // A "%" in a suffix is doubled in the format so printf prints it as it is: " 100%" → "%lld
    // 100%%".
    const Case cases[] = {
        {60, " ms", "60 ms", "%lld ms"}, {-3, " fr", "-3 fr", "%lld fr"}, {0, " 格", "0 格", "%lld 格"},
        {8080, "", "8080", "%lld"},      {7, " 100%", "7 100%", "%lld 100%%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::number_text(c.value, c.suffix), c.shown);
        EXPECT_EQ(ui::number_format(c.suffix), c.format);
        // The field draws its format with the value: the same text.
        char buf[64];
        // Formatting the value with number_format must give the same text as number_text, because
        // the field draws its value through the format.
        std::snprintf(buf, sizeof buf, ui::number_format(c.suffix).c_str(), static_cast<long long>(c.value));
        EXPECT_EQ(std::string(buf), c.shown);
    }
}

TEST(WindowLayout, ScrollHeightAndTheDefaultAddress) {
    // Each pair is a window height and the scroll height it gives. They fit the height minus 140
    // with a floor of 240: 840 → 700, 380 → 240, 0 → 240.
    const std::pair<float, float> heights[] = {{840, 700}, {1000, 860}, {380, 240}, {200, 240}, {0, 240}};
    for (auto [h, want] : heights) EXPECT_FLOAT_EQ(ui::settings_scroll_height(h), want) << h;
    struct Case {
        const char* address;
        bool offered;
    };
    // "Default" is offered unless the address is exactly the default. Blanks around it, a
    // different letter case, or an empty address all count as different.
    const Case cases[] = {{"/composition/disconnectall", false},
                          {"/composition/disconnectall ", true},
                          {" /composition/disconnectall", true},
                          {"/composition/DisconnectAll", true},
                          {"", true}};
    for (const Case& c : cases) EXPECT_EQ(ui::default_address_offered(c.address), c.offered) << c.address;
}

// ---- Loss and return editors ----

TEST(LossEditor, AChoiceIsStoredOnlyWhenItChangesWhatRuns) {
    struct Case {
        const char* name;
        std::optional<LossAction> set;
        const char* osc;
        LossAction chosen;
        std::optional<LossAction> stored;
    };
    // nullopt in stored means nothing is written. An unset action with blank text is in effect
    // "Nothing"; with non-blank text once trimmed, it is "Custom". A choice is stored only when it
    // differs from the action in effect.
    const Case cases[] = {
        {"unset, no text: nothing is in effect", std::nullopt, "", LossAction::Nothing, std::nullopt},
        {"unset, no text: custom is written", std::nullopt, " ", LossAction::Custom, LossAction::Custom},
        {"unset with a text is custom already", std::nullopt, "  /x 1  ", LossAction::Custom, std::nullopt},
        {"unset with a text: nothing is written out", std::nullopt, "/x 1", LossAction::Nothing, LossAction::Nothing},
        {"the same action", LossAction::Backup, "", LossAction::Backup, std::nullopt},
        {"another action", LossAction::Backup, "", LossAction::FreePlay, LossAction::FreePlay},
        {"explicit custom without a text", LossAction::Custom, "", LossAction::Custom, std::nullopt},
    };
    for (const Case& c : cases) {
        model::Options o;
        o.lossAction = c.set;
        o.onLossOsc = c.osc;
        EXPECT_EQ(ui::loss_to_store(o, c.chosen), c.stored) << c.name;
    }
    struct RCase {
        std::optional<RecoverAction> set;
        const char* osc;
        RecoverAction chosen;
        std::optional<RecoverAction> stored;
    };
    // The same rule for the return action: "\t/y 2\n" is non-blank once trimmed, so an unset
    // action already reads as Custom there.
    const RCase rcases[] = {
        {std::nullopt, "", RecoverAction::Nothing, std::nullopt},
        {std::nullopt, "\t/y 2\n", RecoverAction::Custom, std::nullopt},
        {std::nullopt, "/y 2", RecoverAction::Refire, RecoverAction::Refire},
        {RecoverAction::Refire, "", RecoverAction::Nothing, RecoverAction::Nothing},
        {RecoverAction::Nothing, "/y 2", RecoverAction::Custom, RecoverAction::Custom},
    };
    for (const RCase& c : rcases) {
        model::Options o;
        o.recoverAction = c.set;
        o.onRecoverOsc = c.osc;
        EXPECT_EQ(ui::recover_to_store(o, c.chosen), c.stored) << c.osc;
    }
}

TEST(LossEditor, MenusAndWhatEachChoiceShows) {
    // The language is global, so the test sets English and returns to Traditional Chinese at the
    // end. Only EXPECTs come between, so the reset always runs.
    i18n::set_lang(i18n::Lang::En);
    std::vector<std::string> loss, recover;
    for (LossAction a : ui::loss_menu()) loss.push_back(ui::loss_name(a));
    for (RecoverAction a : ui::recover_menu()) recover.push_back(ui::recover_name(a));
    EXPECT_EQ(loss, (std::vector<std::string>{"Do nothing (picture holds)", "Keep playing", "Clear all",
                                              "Play a backup clip", "Custom OSC"}));
    EXPECT_EQ(recover,
              (std::vector<std::string>{"Do nothing (wait for the next cue)", "Re-fire the current cue", "Custom OSC"}));

    struct Case {
        LossAction a;
        const char* beside;
        bool fields;
        const char* below;
        bool osc;
    };
    // For each loss action: the note beside the box, whether the backup layer/slot fields show,
    // the note below it, and whether the OSC line shows. Only Backup has fields, and only Custom
    // has the line.
    const Case cases[] = {
        {LossAction::Nothing, "SMPTE clips hold on their last frame", false, nullptr, false},
        {LossAction::ClearAll, "Output goes black", false, nullptr, false},
        {LossAction::FreePlay, "SMPTE clips play on from where they stopped", false,
         "Switched to Timeline until LTC returns, then back to SMPTE; cues pause meanwhile. Needs Arena's Webserver",
         false},
        {LossAction::Backup, nullptr, true,
         "That slot in the current deck. Clears all first; don't set that clip to SMPTE", false},
        {LossAction::Custom, nullptr, false, nullptr, true},
    };
    // Two C strings match when both are null or both hold the same text.
    auto same = [](const char* a, const char* b) { return (!a && !b) || (a && b && std::string_view(a) == b); };
    for (const Case& c : cases) {
        ui::LossLayout l = ui::loss_layout(c.a);
        EXPECT_TRUE(same(l.beside, c.beside)) << ui::loss_name(c.a);
        EXPECT_EQ(l.backup_fields, c.fields) << ui::loss_name(c.a);
        EXPECT_TRUE(same(l.below, c.below)) << ui::loss_name(c.a);
        EXPECT_EQ(l.osc_field, c.osc) << ui::loss_name(c.a);
    }
    EXPECT_STREQ(ui::recover_layout(RecoverAction::Refire).beside,
                 "Sends what should be playing again; use it if “On loss” clears");
    EXPECT_EQ(ui::recover_layout(RecoverAction::Nothing).beside, nullptr);
    EXPECT_TRUE(ui::recover_layout(RecoverAction::Custom).osc_field);
    EXPECT_EQ(ui::osc_help_text(),
              "Write “address space value”: 1 for buttons, 0–1 for sliders.\nTo find an address: in Arena choose "
              "Shortcuts → Edit OSC and click the control; the Shortcuts panel on the right shows it.");
    i18n::set_lang(i18n::Lang::ZhHant);
}

// The custom lines are stored as typed; the cue engine reads them with osc::parse_line when it
// runs the action: what it sends, and what it refuses (only the log line then).
TEST(CustomOsc, WhatALossOrReturnLineSends) {
    i18n::set_lang(i18n::Lang::En);
    struct Case {
        const char* line;
        std::optional<std::string> sent;
    };
    // The line is trimmed. A quoted string stays one argument, and several arguments are kept. A
    // line without a leading "/", one starting with a number, and an empty or blank line are
    // refused.
    const Case cases[] = {
        {"/composition/layers/3/clips/1/connect 1", "/composition/layers/3/clips/1/connect 1"},
        {"  /composition/master 0.5  ", "/composition/master 0.5"},
        {"/composition/layers/1/name \"two words\" 2", "/composition/layers/1/name \"two words\" 2"},
        {"/composition/layers/2/clear", "/composition/layers/2/clear"},
        {"/composition/layers/2/bypassed 1 0", "/composition/layers/2/bypassed 1 0"},
        {"composition/layers/2/clear 1", std::nullopt},  // no leading "/"
        {"1 /composition/layers/2/clear", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto msg = osc::parse_line(c.line);
        ASSERT_EQ(msg.has_value(), c.sent.has_value());
        if (msg) {
            EXPECT_EQ(msg->describe(), *c.sent);
        }

        model::Options o;
        o.lossAction = LossAction::Custom;
        o.onLossOsc = c.line;
        o.recoverAction = RecoverAction::Custom;
        o.onRecoverOsc = c.line;
        // The engine gets the same line for loss and for return. on_ltc_lost logs "LTC lost →
        // line" and sends it with 0 delay; for a refused line only "LTC lost" is logged.
        engine::Engine e(o);
        Rec lost;
        e.on_ltc_lost(lost);
        std::vector<std::string> want_lost = {"LTC lost"}, want_back = {"LTC restored"};
        if (c.sent) {
            want_lost = {"LTC lost → " + *c.sent, "@0 " + *c.sent};
            want_back = {"LTC restored → " + *c.sent, "@0 " + *c.sent};
        }
        EXPECT_EQ(lost.out, want_lost);
        Rec back;
        // A tick after the loss is the return. back may hold further lines after the return's, so
        // only its first entries are compared.
        e.tick(tc::Tc{0, 0, 10, 0}, back);
        ASSERT_GE(back.out.size(), want_back.size());
        EXPECT_EQ(std::vector<std::string>(back.out.begin(), back.out.begin() + long(want_back.size())), want_back);
    }
    i18n::set_lang(i18n::Lang::ZhHant);
}

// ---- Further Arena machines ----

TEST(Targets, NeedsAnIpExactlyWhereTheWorkerWillNotSend) {
    struct Case {
        const char* host;
        bool flagged;
    };
    // Blank hosts are not flagged, and IPv4, IPv6 and mapped literals with blanks around them are
    // accepted. Names, incomplete or out-of-range IPv4, brackets, an appended port and a zone id
    // are flagged.
    const Case cases[] = {
        {"", false},           {"   ", false},          {"192.168.1.20", false}, {" 10.0.0.5 ", false},
        {"\t10.0.0.5\n", false}, {"::1", false},        {"fe80::1", false},      {"2001:db8::7", false},
        {"::ffff:10.0.0.5", false}, {"arena.local", true}, {"localhost", true},  {"192.168.1", true},
        {"192.168.1.256", true}, {"[::1]", true},       {"10.0.0.5:7000", true}, {"10.0.0.5 7000", true},
        {"fe80::1%eth0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::needs_ip(c.host), c.flagged) << '"' << c.host << '"';
        // The flag says what the worker does: an entry with a host it cannot send to is skipped.
        auto list = worker::target_list({model::Target{true, c.host, 7000, ""}});
        if (!list.empty()) {
            EXPECT_EQ(worker::socket_addrs(list).empty(), c.flagged) << '"' << c.host << '"';
        }
    }
}

TEST(Targets, AddAndRemove) {
    EXPECT_EQ(ui::new_target(), (model::Target{true, "", 7000, ""}));
    std::vector<model::Target> t = {{true, "10.0.0.1", 7000, "A"}, {true, "10.0.0.2", 7001, "B"},
                                    {false, "10.0.0.3", 7002, "C"}};
    // Index 3 is past the end of three entries: false, and the list is left as it was. Index 1
    // removes the middle entry and keeps the order of the rest.
    EXPECT_FALSE(ui::remove_target(t, 3));
    ASSERT_TRUE(ui::remove_target(t, 1));
    EXPECT_EQ(t, (std::vector<model::Target>{{true, "10.0.0.1", 7000, "A"}, {false, "10.0.0.3", 7002, "C"}}));
}

// ---- The editors drawn ----

TEST(EditorsDrawn, ChoosingCustomOscShowsItsLineAndTypingWritesIt) {
    Harness h(i18n::Lang::En);
    model::Options o;
    // changes counts frames in which the editor reported an edit.
    int changes = 0;
    const std::string help = ui::osc_help_text();
    h.frame([&] {
        bool changed = false;
        ui::loss_editor(o, ui::FIELD_WIDTH, changed, help);
        changes += changed;
    });
    EXPECT_TRUE(h.has("SMPTE clips hold on their last frame"));
    // The OSC line is hidden until Custom is chosen.
    EXPECT_FALSE(h.has(ui::LOSS_OSC_PLACEHOLDER));
    choose(h, "Do nothing (picture holds)", "Custom OSC");
    EXPECT_EQ(o.lossAction, LossAction::Custom);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(h.has("SMPTE clips hold on their last frame"));
    auto field = h.find(ui::LOSS_OSC_PLACEHOLDER);
    ASSERT_TRUE(field) << h.all_text();
    // The help shows while the pointer rests on the line.
    h.move(field->rect.center());
    h.frames(1);
    EXPECT_TRUE(h.has("Write “address space value”: 1 for buttons, 0–1 for sliders."));
    h.click(field->rect.center());
    h.type("/composition/layers/2/clear 1");
    EXPECT_EQ(o.onLossOsc, "/composition/layers/2/clear 1");
    // The typed line counts as a single change here: the count goes only from 1 to 2.
    EXPECT_EQ(changes, 2);
    h.frames(3);
    EXPECT_EQ(changes, 2);  // nothing more without an edit
    EXPECT_TRUE(h.missing_glyphs().empty());
}

// An unset action with a non-blank line shows as Custom from the first frame.
TEST(EditorsDrawn, AnUnsetActionFollowsItsOscText) {
    Harness h(i18n::Lang::En);
    model::Options o;
    o.onLossOsc = "  /composition/layers/1/clear 1  ";
    int changes = 0;
    h.frame([&] {
        bool changed = false;
        ui::loss_editor(o, ui::FIELD_WIDTH, changed, "help");
        changes += changed;
    });
    EXPECT_TRUE(h.has("Custom OSC"));
    // Emptying the line writes only the text; the action stays unset.
    retype(h, "/composition/layers/1/clear 1", "");
    EXPECT_EQ(o.onLossOsc, "");
    h.frames(1);
    // Emptied: the editor shows what is now in effect, and the action stays unset.
    EXPECT_TRUE(h.has("Do nothing (picture holds)"));
    EXPECT_FALSE(h.has(ui::LOSS_OSC_PLACEHOLDER));
    EXPECT_EQ(o.lossAction, std::nullopt);

    // Choosing "Do nothing" while a text makes it custom writes it out; the text stays.
    o.onLossOsc = "/x 1";
    h.frames(1);
    choose(h, "Custom OSC", "Do nothing (picture holds)");
    EXPECT_EQ(o.lossAction, LossAction::Nothing);
    EXPECT_EQ(o.onLossOsc, "/x 1");
}

TEST(EditorsDrawn, BackupClipFieldsStopAtTheirLimits) {
    Harness h(i18n::Lang::En);
    model::Options o;
    o.lossAction = LossAction::Backup;
    o.backupLayer = 4;
    o.backupColumn = 5;
    int changes = 0;
    h.frame([&] {
        bool changed = false;
        ui::loss_editor(o, ui::FIELD_WIDTH, changed, "help");
        changes += changed;
    });
    ASSERT_TRUE(h.has("layer") && h.has("slot")) << h.all_text();
    EXPECT_TRUE(h.has("That slot in the current deck. Clears all first; don't set that clip to SMPTE"));
    // Each number is typed over the field now showing it: layer 150 → 99, slot 0 → 1.
    type_into_number(h, "4", "150");
    EXPECT_EQ(o.backupLayer, 99u);
    type_into_number(h, "5", "0");
    EXPECT_EQ(o.backupColumn, 1u);
    type_into_number(h, "1", "1000");  // the slot field shows 1 now; the layer's shows 99
    EXPECT_EQ(o.backupColumn, 999u);
    // Three typed values, three changes, even when a value is clamped.
    EXPECT_EQ(changes, 3);
    // Dragged: 0.1 per point.
    auto slot = h.find("999");
    ASSERT_TRUE(slot);
    o.backupColumn = 5;
    h.frames(1);
    h.drag(slot->rect.center(), ImVec2(slot->rect.center().x + 50, slot->rect.center().y));
    // 50 points at 0.1 per point add 5: 5 → 10.
    EXPECT_EQ(o.backupColumn, 10u);

    // In Chinese the row reads "layer n 第 n 格".
    i18n::set_lang(i18n::Lang::ZhHant);
    // Two frames let the Chinese labels be drawn; the checks then need "layer", "第" and "格" from
    // left to right.
    h.frames(2);
    auto layer = h.find("layer"), nth = h.find("第"), unit = h.find("格");
    ASSERT_TRUE(layer && nth && unit) << h.all_text();
    EXPECT_LT(layer->rect.max.x, nth->rect.min.x);
    EXPECT_LT(nth->rect.max.x, unit->rect.min.x);
}

// Unset, the return action reads as "Do nothing" and shows no note. Two choices make two changes.
TEST(EditorsDrawn, ReturnEditor) {
    Harness h(i18n::Lang::En);
    model::Options o;
    int changes = 0;
    h.frame([&] {
        bool changed = false;
        ui::recover_editor(o, ui::FIELD_WIDTH, changed, "help");
        changes += changed;
    });
    EXPECT_FALSE(h.has("Sends what should be playing again"));
    choose(h, "Do nothing (wait", "Re-fire the current cue");
    EXPECT_EQ(o.recoverAction, RecoverAction::Refire);
    EXPECT_TRUE(h.has("Sends what should be playing again; use it if “On loss” clears"));
    choose(h, "Re-fire the current cue", "Custom OSC");
    EXPECT_EQ(o.recoverAction, RecoverAction::Custom);
    EXPECT_TRUE(h.has(ui::RECOVER_OSC_PLACEHOLDER));
    EXPECT_EQ(changes, 2);
}

// A choice's name longer than its box ends in "…" within the box and shows whole when hovered;
// one that fits is shown as it is.
TEST(EditorsDrawn, AChoiceTooLongForItsBoxEndsInAnEllipsis) {
    struct Case {
        i18n::Lang lang;
        const char* start;
        const char* full;
        bool cut;
    };
    // The English name of "Do nothing" is wider than the box and is cut; the Chinese one fits and
    // is shown whole.
    const Case cases[] = {{i18n::Lang::En, "Do nothing (wait", "Do nothing (wait for the next cue)", true},
                          {i18n::Lang::ZhHant, "不動作", "不動作（等下一個 cue）", false}};
    for (const Case& c : cases) {
        Harness h(c.lang);
        model::Options o;
        h.frame([&] {
            bool changed = false;
            ui::recover_editor(o, ui::FIELD_WIDTH, changed, "help");
        });
        auto shown = h.find(c.start);
        ASSERT_TRUE(shown) << h.all_text();
        if (!c.cut) {
            EXPECT_TRUE(h.has(c.full)) << h.all_text();
            continue;
        }
        EXPECT_FALSE(h.has(c.full));
        // The cut text is the drawn run that starts like the name; it must end in "…".
        auto line = std::find_if(h.texts().begin(), h.texts().end(),
                                 [&](const ui_test::DrawnText& t) { return t.text.starts_with(c.start); });
        ASSERT_NE(line, h.texts().end());
        EXPECT_TRUE(line->text.ends_with("…")) << line->text;
        // Its ink stays left of the arrow.
        EXPECT_LT(line->rect.max.x - line->rect.min.x, ui::FIELD_WIDTH - theme::INTERACT_HEIGHT) << line->text;
        // Hovering the cut name for two frames shows the full name.
        h.move(line->rect.center());
        h.frames(2);
        EXPECT_TRUE(h.has(c.full)) << h.all_text();
    }
}

TEST(EditorsDrawn, FurtherArenasAreAddedFlaggedAndRemoved) {
    Harness h(i18n::Lang::En);
    std::vector<model::Target> targets;
    int changes = 0;
    h.frame([&] {
        bool changed = false;
        ui::targets_section(targets, changed);
        changes += changed;
    });
    // Each click adds one row, and a frame passes before the button is looked for again.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h.click_text("+ Add Arena"));
        h.frames(1);  // the button moves down under the new row
    }
    ASSERT_EQ(targets.size(), 3u);
    // Every added row equals new_target: enabled, empty host, port 7000, no name.
    for (const auto& t : targets) EXPECT_EQ(t, ui::new_target());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(h.find_all(ui::HOST_PLACEHOLDER).size(), 3u);
    EXPECT_EQ(h.find_all("Name (optional)").size(), 3u);

    // A computer name is flagged; an address with blanks around it is not; an empty host is not.
    retype(h, ui::HOST_PLACEHOLDER, "arena.local");
    EXPECT_EQ(targets[0].host, "arena.local");
    retype(h, ui::HOST_PLACEHOLDER, " 10.0.0.5 ");
    EXPECT_EQ(targets[1].host, " 10.0.0.5 ");
    h.frames(1);
    // Only "arena.local" is flagged. The padded IP passes once trimmed, and the third, empty row
    // is not flagged. The flag is red and on the same line as its row.
    auto flags = h.find_all("Needs an IP");
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].colour, theme::ERROR_RED);
    auto first_row = h.find("arena.local");
    ASSERT_TRUE(first_row);
    EXPECT_NEAR(flags[0].rect.center().y, first_row->rect.center().y, 4);
    // Three adds plus two host edits make five changes.
    EXPECT_EQ(changes, 5);

    // The port is typed, never dragged.
    auto port = h.find_all("7000");
    ASSERT_EQ(port.size(), 3u);
    // Dragging a port 200 points leaves it at 7000, because the port field takes only typed
    // values.
    h.drag(port[0].rect.center(), ImVec2(port[0].rect.center().x + 200, port[0].rect.center().y));
    EXPECT_EQ(targets[0].port, 7000);
    // The first "7000" drawn is the first row's port; 70000 is kept as 65535.
    type_into_number(h, "7000", "70000");
    EXPECT_EQ(targets[0].port, 65535);

    // The check box, left of the host field.
    const float box_x = first_row->rect.min.x - theme::BUTTON_PADDING.x - theme::ITEM_SPACING.x - 12;
    h.click(ImVec2(box_x, first_row->rect.center().y));
    EXPECT_FALSE(targets[0].enabled);
    EXPECT_TRUE(targets[1].enabled);

    // Removing the middle one of three keeps the others in their order.
    ASSERT_EQ(targets.size(), 3u);
    // The third host is set so the two rows left after the removal can be told apart.
    targets[2].host = "10.0.0.9";
    h.frames(1);
    auto removes = h.find_all("×");
    ASSERT_EQ(removes.size(), 3u);
    h.click(removes[1].rect.center());
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].host, "arena.local");
    EXPECT_EQ(targets[1].host, "10.0.0.9");
    EXPECT_TRUE(h.missing_glyphs().empty());
}

// ---- The window with the record ----

TEST(AdvancedWindow, EachEditReachesTheWorkerAsOneSetOptions) {
    Rig r;
    // Drawing a few frames and draining the commands first keeps start-up sends out of the counts
    // below.
    r.start({}, i18n::Lang::En, ImVec2(1240, 1100));
    r.app->show_advanced = true;
    r.frame();
    r.h->frames(2);
    r.commands();
    Harness& h = *r.h;

    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool(const model::Options&)> done;
    };
    // Each step is checked after clamping: 1001 → 1000; −100 points at 1 ms a point give 900; −11
    // → −10; 50 → 100; +20 points at 5 ms give 200; port 0 → 1; 70000 → 65535.
    const Step steps[] = {
        {"deck wait", [&] { type_into_number(h, "60 ms", "1001"); },
         [](const model::Options& o) { return o.deckDelayMs == 1000; }},
        {"deck wait dragged, 1 ms a point", [&] { drag_by(h, "1000 ms", -100); },
         [](const model::Options& o) { return o.deckDelayMs == 900; }},
        {"lookahead", [&] { type_into_number(h, "0 fr", "-11"); },
         [](const model::Options& o) { return o.lookaheadFrames == -10; }},
        {"clear before switch", [&] { h.click_text("Clear all before switching column"); },
         [](const model::Options& o) { return o.clearBeforeSwitch; }},
        {"keep transition", [&] { h.click_text("Cues without fades keep Arena's own transition"); },
         [](const model::Options& o) { return o.keepArenaTransition; }},
        {"loss after", [&] { type_into_number(h, "500 ms", "50"); },
         [](const model::Options& o) { return o.lossTimeoutMs == 100; }},
        {"loss after dragged, 5 ms a point", [&] { drag_by(h, "100 ms", 20); },
         [](const model::Options& o) { return o.lossTimeoutMs == 200; }},
        {"on loss", [&] { choose(h, "Do nothing (picture holds)", "Clear all"); },
         [](const model::Options& o) { return o.lossAction == LossAction::ClearAll; }},
        {"on return", [&] { choose(h, "Do nothing (wait", "Re-fire the current cue"); },
         [](const model::Options& o) { return o.recoverAction == RecoverAction::Refire; }},
        {"rest port", [&] { type_into_number(h, "8080", "0"); },
         [](const model::Options& o) { return o.restPort == 1; }},
        {"reply port", [&] { type_into_number(h, "7001", "70000"); },
         [](const model::Options& o) { return o.oscReplyPort == 65535; }},
        {"clear address", [&] { retype(h, "/composition/disconnectall", "/composition/clear"); },
         [](const model::Options& o) { return o.clearAddress == "/composition/clear"; }},
        {"default address", [&] { h.click_text("Default"); },
         [](const model::Options& o) { return o.clearAddress == "/composition/disconnectall"; }},
        {"add arena", [&] { h.click_text("+ Add Arena"); },
         [](const model::Options& o) { return o.extraTargets.size() == 1; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The dirty mark is cleared before each step, so each step must set it again itself.
        r.app->settings_dirty_at.reset();
        s.act();
        EXPECT_TRUE(s.done(r.app->settings.opts));
        // r.sent returns what was sent since it was last asked: after the quiet frames it comes
        // back empty.
        auto sent = r.sent<worker::Cmd::SetOptions>();
        ASSERT_FALSE(sent.empty());
        // The last SetOptions carries the whole options record as the window now holds it.
        EXPECT_EQ(sent.back().opts, r.app->settings.opts);
        EXPECT_TRUE(r.app->settings_dirty_at.has_value());
        // Quiet frames send nothing.
        h.frames(2);
        EXPECT_TRUE(r.sent<worker::Cmd::SetOptions>().empty());
    }
    // One SetOptions per frame that changed something, whatever the number of fields.
    EXPECT_TRUE(h.missing_glyphs().empty());
}

TEST(AdvancedWindow, SecondLtcInputIsSavedAndRestartsListeningOnlyWhileListening) {
    // Not listening: the settings are marked changed, nothing is sent.
    {
        Rig r;
        r.start({});
        r.app->show_advanced = true;
        r.frame();
        r.commands();
        // While not listening, ticking the second input marks the settings changed but sends
        // neither SetOptions nor SetListening.
        ASSERT_TRUE(r.h->click_text("Second LTC input (Arena SMPTE 2)"));
        EXPECT_TRUE(r.app->settings.ltc2);
        EXPECT_TRUE(r.app->settings_dirty_at.has_value());
        auto cmds = r.commands();
        for (auto& c : cmds) {
            EXPECT_FALSE(std::holds_alternative<worker::Cmd::SetOptions>(c.v));
            EXPECT_FALSE(std::holds_alternative<worker::Cmd::SetListening>(c.v));
        }
    }
    // Listening (to a WAV file): listening restarts, so the second input opens.
    fixtures::TempDir dir;
    ltcsig::Options lo;
    // 25 frames of LTC go into a stereo 48 kHz 16-bit WAV that the app listens to.
    lo.count = 25;
    auto sig = ltcsig::encode(lo);
    const fs::path wav = dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 2, 48000, ltcsig::WavFormat::Pcm16)));
    Rig r;
    app::Args args;
    args.wav = wav.string();
    args.listen = true;
    r.start({}, i18n::Lang::En, ImVec2(1240, 840), args);
    ASSERT_TRUE(r.app->listening());
    r.app->show_advanced = true;
    r.frame();
    r.commands();
    ASSERT_TRUE(r.h->click_text("Second LTC input (Arena SMPTE 2)"));
    EXPECT_TRUE(r.app->settings.ltc2);
    EXPECT_TRUE(r.app->listening());
    // While listening, one SetListening with on restarts the input, and no SetOptions is sent.
    auto listening = r.sent<worker::Cmd::SetListening>();
    ASSERT_EQ(listening.size(), 1u);
    EXPECT_TRUE(listening[0].on);
    EXPECT_TRUE(r.sent<worker::Cmd::SetOptions>().empty());
}

TEST(AdvancedWindow, UnderTheShowLockItIsShownButNothingChanges) {
    Rig r;
    model::Settings s;
    s.locked = true;
    s.opts.clearAddress = "/composition/clear";  // "Default" would be offered
    s.opts.extraTargets = {{true, "10.0.0.1", 7000, "A"}};
    r.start(s, i18n::Lang::En, ImVec2(1240, 1100));
    r.app->show_advanced = true;
    r.frame();
    r.commands();
    // The dirty mark is cleared so any edit getting through under the lock would show.
    r.app->settings_dirty_at.reset();
    Harness& h = *r.h;
    auto note = h.find("Show lock on; can't change");
    ASSERT_TRUE(note) << h.all_text();
    EXPECT_EQ(note->colour, theme::ACCENT_ORANGE);
    EXPECT_NEAR(note->size, ui::LOCK_NOTE_SIZE, 0.5);
    auto grid = h.find("Triggering");
    ASSERT_TRUE(grid);
    // The lock note sits above the "Triggering" grid.
    EXPECT_LT(note->rect.max.y, grid->rect.min.y);

    const model::Options before = r.app->settings.opts;
    // Tries each kind of control: a typed number, a drag, check boxes, the log button, "Default",
    // a combo box, remove and add.
    auto try_everything = [&] {
        type_into_number(h, "60 ms", "5");
        const auto loss = h.find("500 ms");
        ASSERT_TRUE(loss) << h.all_text();
        ImVec2 from = loss->rect.center();
        h.drag(from, ImVec2(from.x + 100, from.y));
        h.click_text("Clear all before switching column");
        h.click_text("Second LTC input (Arena SMPTE 2)");
        h.click_text("Open log folder");
        h.click_text("Default");
        h.click_text("Do nothing (picture holds)");
        h.click_text("Keep playing");
        h.click_text("×");
        h.click_text("+ Add Arena");
    };
    try_everything();
    // Under the lock nothing changes: no options, no second input, no command, no folder opened,
    // no dirty mark.
    EXPECT_EQ(r.app->settings.opts, before);
    EXPECT_FALSE(r.app->settings.ltc2);
    EXPECT_TRUE(r.sent<worker::Cmd::SetOptions>().empty());
    EXPECT_TRUE(r.opener->opened.empty());
    EXPECT_FALSE(r.app->settings_dirty_at.has_value());

    // The same clicks do reach the widgets once the lock is off.
    r.app->settings.locked = false;
    // Two frames redraw the window without the note before the same clicks are tried.
    h.frames(2);
    EXPECT_FALSE(h.has("Show lock on; can't change"));
    try_everything();
    EXPECT_NE(r.app->settings.opts, before);
    // "Default" restoring the address shows the clicks reach the widgets now.
    EXPECT_EQ(r.app->settings.opts.clearAddress, "/composition/disconnectall");
    EXPECT_TRUE(r.app->settings.ltc2);
    EXPECT_EQ(r.opener->opened.size(), 1u);
    EXPECT_FALSE(r.sent<worker::Cmd::SetOptions>().empty());
}

TEST(AdvancedWindow, HoverTexts) {
    Rig r;
    model::Settings s;
    s.opts.lossAction = LossAction::Custom;
    s.opts.extraTargets = {{true, "10.0.0.1", 7000, "A"}};
    r.start(s, i18n::Lang::En, ImVec2(1240, 1100));
    r.app->show_advanced = true;
    r.frame();
    Harness& h = *r.h;
    struct Case {
        const char* over;  // a text of the item
        bool box_left;     // the check box left of that text's field
        const char* shows;
    };
    // The second LTC input has two tooltip texts, so it appears twice. Only the host field's
    // tooltip is reached through its check box.
    const Case cases[] = {
        {"Cues without fades keep Arena's own transition", false,
         "Off (default) = the cue list rules"},
        {"Second LTC input (Arena SMPTE 2)", false,
         "Adds a second input (device/channel)"},
        {"Second LTC input (Arena SMPTE 2)", false, "Cues generated from Arena clips on SMPTE 2"},
        {"“Clear all” address", false, "Used by the “Clear all” cue action"},
        {"/composition/disconnectall", false, "If nothing clears: in Arena choose Shortcuts → Edit OSC"},
        {ui::LOSS_OSC_PLACEHOLDER, false, "To find an address: in Arena choose Shortcuts → Edit OSC"},
        {"10.0.0.1", true, "Ticked = send to it"},
        {"7000", false, "OSC port"},
        {"×", false, "Remove"},
    };
    for (const Case& c : cases) {
        auto item = h.find(c.over);
        ASSERT_TRUE(item) << c.over;
        // Left of a text field: its padding, the spacing, then the check box.
        const float x = c.box_left ? item->rect.min.x - theme::BUTTON_PADDING.x - theme::ITEM_SPACING.x - 12
                                   : item->rect.center().x;
        h.move(ImVec2(x, item->rect.center().y));
        h.frames(2);  // a tooltip shows from its second frame on
        EXPECT_TRUE(h.has(c.shows)) << c.over << ":\n" << h.all_text();
    }
    // Not while the lock is on.
    r.app->settings.locked = true;
    // With the lock on, hovering shows no tooltip.
    h.frames(2);
    const auto clear_label = h.find("“Clear all” address");
    ASSERT_TRUE(clear_label) << h.all_text();
    h.move(clear_label->rect.center());
    h.frames(2);
    EXPECT_FALSE(h.has("Used by the “Clear all” cue action"));
    EXPECT_TRUE(h.missing_glyphs().empty());
}

// The window fits its content once the frames it asks for are drawn, also when the content shrinks.
TEST(AdvancedWindow, FitsItsContentWithoutInput) {
    Rig r;
    model::Settings s;
    s.opts.lossAction = LossAction::Custom;
    r.start(s);
    r.app->show_advanced = true;
    r.frame();
    auto gap_below = [&] {
        // The part after "###" is the window's id, so the lookup holds whatever the title's
        // language.
        ImGuiWindow* w = ImGui::FindWindowByName("Advanced settings###advanced-settings");
        auto last = r.h->find("+ Add Arena");
        EXPECT_TRUE(w && last);
        // The gap is the distance from the last item's bottom to the window's bottom edge; 0 when
        // either is missing.
        return w && last ? w->Pos.y + w->Size.y - last->rect.max.y : 0.0f;
    };
    const float gap = gap_below();
    EXPECT_GT(gap, 0);
    EXPECT_LT(gap, 40);
    // The custom line goes: one frame draws it so, and the window follows without more input.
    r.app->settings.opts.lossAction = LossAction::Nothing;
    r.h->frames(1);
    r.settle();
    EXPECT_NEAR(gap_below(), gap, 1);
    // Once settled, no further wake is due.
    EXPECT_FALSE(r.gui.w->take_due(platform::Waker::Clock::now()));  // and then rests
}

TEST(AdvancedWindow, OpenLogFolderMakesTheFolderBesideTheSettingsAndShowsIt) {
    Rig r;
    r.start({});
    const fs::path logs = r.dir.path / "logs";
    std::error_code ec;
    // The error_code overload keeps a missing folder from throwing.
    fs::remove_all(logs, ec);  // the show log made it at start; it is made again when missing
    r.app->show_advanced = true;
    r.frame();
    ASSERT_TRUE(r.h->click_text("Open log folder"));
    ASSERT_EQ(r.opener->opened.size(), 1u);
    EXPECT_EQ(fs::path(r.opener->opened[0]), logs);
    EXPECT_TRUE(fs::is_directory(logs));
    EXPECT_TRUE(r.h->has("One file per launch (every OSC message); keeps the last 10"));
    // The opener failing to start changes nothing visible.
    r.opener->error = "No such file or directory";
    ASSERT_TRUE(r.h->click_text("Open log folder"));
    EXPECT_EQ(r.opener->opened.size(), 2u);
}

TEST(AdvancedWindow, TheCloseButtonClosesIt) {
    Rig r;
    r.start({});
    r.app->show_advanced = true;
    r.frame();
    ImGuiWindow* w = ImGui::FindWindowByName("Advanced settings###advanced-settings");
    ASSERT_TRUE(w);
    // ImGui's close button sits at the right end of the title bar.
    const ImVec2 close(w->Pos.x + w->Size.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2,
                       w->Pos.y + w->TitleBarHeight() / 2);
    r.h->click(close);
    EXPECT_FALSE(r.app->show_advanced);
    EXPECT_TRUE(r.sent<worker::Cmd::SetOptions>().empty());
}

// ---- A loss action edited while listening ----

namespace {

// A UDP receiver on 127.0.0.1 that keeps every datagram.
struct Udp {
    // Bound to loopback with port 0: getsockname reads back the port the kernel chose, and the
    // test sends its OSC there.
    int fd = -1;
    uint16_t port = 0;
    std::vector<std::string> got;

    Udp() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Udp() { close(fd); }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    // Takes what has come, waiting up to `wait` for the first datagram.
    void take(std::chrono::milliseconds wait) {
        pollfd p{fd, POLLIN, 0};
        // The first poll waits up to wait; later ones use 0, so datagrams already there are
        // drained without waiting, and the loop ends at the first empty poll.
        for (int ms = int(wait.count()); poll(&p, 1, ms) > 0; ms = 0) {
            char buf[2048];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n > 0) got.emplace_back(buf, size_t(n));
        }
    }
    // An OSC packet starts with its NUL-terminated address, so the text up to the first NUL is
    // compared.
    bool has_address(const std::string& addr) const {
        for (const auto& d : got)
            if (d.substr(0, d.find('\0')) == addr) return true;
        return false;
    }
};

}  // namespace

TEST(AdvancedWindow, AnEditedLossActionFiresWhenTheWavSourceStops) {
    // 2 s of LTC, then 1.5 s without: the file loops, so LTC stops and comes back every 3.5 s.
    fixtures::TempDir dir;
    ltcsig::Options lo;
    lo.fps = 25;
    lo.start = tc::Tc{1, 0, 0, 0};
    lo.count = 50;
    auto sig = ltcsig::encode(lo);
    sig.samples.resize(sig.samples.size() + 48000 * 3 / 2, 0.0f);
    const fs::path wav = dir.path / "ltc.wav";
    ASSERT_TRUE(ltcsig::write_file(wav, ltcsig::wav_bytes(sig.samples, 1, 48000, ltcsig::WavFormat::Pcm16)));

    Udp main_arena, other_arena;
    model::Settings s;
    s.host = "127.0.0.1";
    s.port = main_arena.port;
    s.fps = model::FpsMode::Fps25;
    Rig r;
    app::Args args;
    args.wav = wav.string();
    args.listen = true;
    r.start(s, i18n::Lang::En, ImVec2(1240, 1100), args, false);
    r.app->show_advanced = true;
    r.frame();
    Harness& h = *r.h;

    // A further Arena, then the custom loss line.
    ASSERT_TRUE(h.click_text("+ Add Arena"));
    h.frames(1);
    // The log behind the window shows the worker's "default port 7000" line.
    const std::string_view window = "###advanced-settings";
    retype(h, ui::HOST_PLACEHOLDER, "127.0.0.1", window);
    type_into_number(h, "7000", std::to_string(other_arena.port), window);
    choose(h, "Do nothing (picture holds)", "Custom OSC");
    retype(h, ui::LOSS_OSC_PLACEHOLDER, "/composition/layers/3/clips/1/connect 1", window);
    ASSERT_EQ(r.app->settings.opts.onLossOsc, "/composition/layers/3/clips/1/connect 1");
    ASSERT_EQ(r.app->settings.opts.extraTargets.size(), 1u);
    ASSERT_EQ(r.app->settings.opts.extraTargets[0].port, other_arena.port);

    const std::string addr = "/composition/layers/3/clips/1/connect";
    // Waits up to 30 s, reading both receivers, until each has had the custom line's address.
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end && !(main_arena.has_address(addr) && other_arena.has_address(addr));) {
        main_arena.take(100ms);
        other_arena.take(10ms);
    }
    EXPECT_TRUE(main_arena.has_address(addr));
    EXPECT_TRUE(other_arena.has_address(addr));
    const auto parsed = osc::parse_line("/composition/layers/3/clips/1/connect 1");
    ASSERT_TRUE(parsed);
    auto want = parsed->encode();
    // Each receiver must have had a datagram byte for byte equal to the parsed line's encoding, so
    // the argument arrives as the Int 1.
    for (const Udp* u : {&main_arena, &other_arena}) {
        bool exact = false;
        for (const auto& d : u->got) exact |= d == std::string(want.begin(), want.end());
        EXPECT_TRUE(exact) << "the datagram carries the Int 1";
    }
}

// ---- Screenshots (written when BRELLOX_SHOTS names a folder) ----

TEST(Shots, AdvancedWindowLockedWithCustomLines) {
    // Drawn locked, with a custom loss line and Refire on return. The picture is saved only when
    // the shots folder is set.
    Rig r;
    model::Settings s;
    s.locked = true;
    s.opts.lossAction = LossAction::Custom;
    s.opts.onLossOsc = "/composition/layers/3/clips/1/connect 1";
    s.opts.recoverAction = RecoverAction::Refire;
    r.start(s);
    r.app->show_advanced = true;
    r.frame();
    EXPECT_TRUE(r.h->missing_glyphs().empty());
    shot(*r.h, "advanced-en-locked.png");
}

TEST(Shots, AdvancedWindow) {
    // English and Japanese, each with the backup fields and two further Arenas, one of them off
    // and named by host.
    for (i18n::Lang lang : {i18n::Lang::En, i18n::Lang::Ja}) {
        Rig r;
        model::Settings s;
        s.opts.lossAction = LossAction::Backup;
        s.opts.extraTargets = {{true, "192.168.1.20", 7000, "Stage left"}, {false, "arena.local", 7000, ""}};
        r.start(s, lang);
        r.app->show_advanced = true;
        r.frame();
        r.h->frames(3);
        EXPECT_TRUE(r.h->missing_glyphs().empty());
        shot(*r.h, std::string("advanced-") + i18n::code(lang) + ".png");
    }
}
