/*
 * Checks that Settings and its parts (Options, Cue, LayerEnd, Target) are written as JSON with a
 * fixed key order and layout, and read back along three routes: straight from text, or from a tree
 * built by json::parse and handled as Route::Parsed or Route::Captured. settings_on picks the
 * route and text_of writes, so most tests read with one and compare the other's output byte for
 * byte. Besides round trips, the tests pin down the forms a field may take, the exact error texts
 * on each route, repeated keys, renaming of repeated cue ids, clamping of non-finite floats,
 * invalid UTF-8, agreement with nlohmann and stability under random edits.
 */
#include "model_json.h"

#include "fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <random>
#include <regex>

using json::Route;
using model::Settings;

namespace {

// The default document, with the show fields from fixtures spliced in between channel and cues;
// keys appear in the writer's fixed order.
const std::string DEFAULT_SETTINGS = R"({
  "device": "",
  "channel": 0,
)" + std::string(fixtures::DEFAULT_SHOW_FIELDS) + R"(,
  "cues": [],
  "ltc2": false,
  "device2": "",
  "channel2": 1,
  "project": null,
  "savedHash": null,
  "recent": [],
  "locked": false,
  "onTop": false,
  "lang": "zh",
  "showInput": true,
  "showCueTools": true,
  "showLog": true,
  "autoUpdate": true
})";

const char* const FULL_SETTINGS = R"({
  "device": "MOTU \"828\"",
  "channel": 3,
  "fps": "25",
  "host": "10.0.0.5",
  "port": 7010,
  "opts": {
    "armed": false,
    "deckDelayMs": 120,
    "clearBeforeSwitch": true,
    "clearAddress": "/composition/clear",
    "lossTimeoutMs": 800,
    "onLossOsc": "/composition/layers/1/clear 1",
    "onRecoverOsc": "  ",
    "lossAction": "freePlay",
    "backupLayer": 4,
    "backupColumn": 9,
    "recoverAction": "refire",
    "restPort": 8081,
    "oscReplyPort": 7002,
    "keepArenaTransition": true,
    "lookaheadFrames": -3,
    "extraTargets": [
      {
        "enabled": false,
        "host": "::1",
        "port": 7001,
        "name": "B 機"
      },
      {
        "enabled": true,
        "host": "",
        "port": 0,
        "name": ""
      }
    ]
  },
  "cues": [
    {
      "id": "17979cfe3d85cd15-2f",
      "num": "1A",
      "locked": true,
      "skip": true,
      "color": 8,
      "time": "01:02:03:04",
      "action": "clip",
      "deck": 4294967295,
      "deckName": "Main 主",
      "layer": 3,
      "hold": true,
      "column": 12,
      "label": "Song\t\"Intro\" é\u0001\\",
      "ends": [
        {
          "layer": 2,
          "time": "01:02:10:00"
        },
        {
          "layer": 0,
          "time": ""
        }
      ],
      "fadeIn": 0.3,
      "fadeOut": 1500000.0,
      "ltc": 2
    },
    {
      "id": "",
      "num": "",
      "locked": false,
      "skip": false,
      "color": 255,
      "time": "bad",
      "action": "clearlayer",
      "deck": 0,
      "deckName": "",
      "layer": 0,
      "hold": false,
      "column": 0,
      "label": "",
      "ends": [],
      "fadeIn": 1e-7,
      "fadeOut": 1e+13,
      "ltc": 0
    }
  ],
  "ltc2": true,
  "device2": "USB",
  "channel2": 0,
  "project": "/Users/a/Shows/秀.brlx",
  "savedHash": 18446744073709551615,
  "recent": [
    "/Users/a/Shows/秀.brlx",
    "/tmp/x.quillon"
  ],
  "locked": true,
  "onTop": true,
  "lang": "ja",
  "showInput": false,
  "showCueTools": false,
  "showLog": false,
  "autoUpdate": false
})";

// Builds by hand the same values FULL_SETTINGS holds, so the round-trip test can check the writer
// against the text and each reader against this object.
Settings full_settings() {
    Settings s;
    s.device = "MOTU \"828\"";
    s.channel = 3;
    s.fps = model::FpsMode::Fps25;
    s.host = "10.0.0.5";
    s.port = 7010;
    model::Options& o = s.opts;
    o.armed = false;
    o.deckDelayMs = 120;
    o.clearBeforeSwitch = true;
    o.clearAddress = "/composition/clear";
    o.lossTimeoutMs = 800;
    o.onLossOsc = "/composition/layers/1/clear 1";
    o.onRecoverOsc = "  ";
    o.lossAction = model::LossAction::FreePlay;
    o.backupLayer = 4;
    o.backupColumn = 9;
    o.recoverAction = model::RecoverAction::Refire;
    o.restPort = 8081;
    o.oscReplyPort = 7002;
    o.keepArenaTransition = true;
    o.lookaheadFrames = -3;
    // Braced targets give enabled, host, port and name, the order in which the JSON writes them.
    o.extraTargets = {{false, "::1", 7001, "B \xe6\xa9\x9f"}, {true, "", 0, ""}};

    model::Cue a;
    a.id = "17979cfe3d85cd15-2f";
    a.num = "1A";
    a.locked = true;
    a.skip = true;
    a.color = 8;
    a.time = "01:02:03:04";
    a.action = model::Action::Clip;
    // The largest u32, which the first cue's deck must write back unchanged.
    a.deck = 4294967295u;
    a.deckName = "Main \xe4\xb8\xbb";
    a.layer = 3;
    a.hold = true;
    a.column = 12;
    a.label = "Song\t\"Intro\" \xc3\xa9\x01\\";
    a.ends = {{2, "01:02:10:00"}, {0, ""}};
    // The writer emits the shortest text that reads back to the same float, so 0.3f is written
    // 0.3.
    a.fadeIn = 0.3f;
    a.fadeOut = 1500000.0f;
    a.ltc = 2;
    // Fields left unset keep the Cue defaults, which must match the empty id, num, label and
    // deckName, false flags and empty ends of the second JSON cue; the fields set here differ from
    // the defaults the compact cue in CueExportLayoutAndCompactForms shows.
    model::Cue b;
    b.color = 255;
    b.time = "bad";
    b.action = model::Action::ClearLayer;
    b.deck = 0;
    b.layer = 0;
    b.column = 0;
    b.fadeIn = 1e-7f;
    b.fadeOut = 1e13f;
    b.ltc = 0;
    s.cues = {a, b};

    s.ltc2 = true;
    s.device2 = "USB";
    s.channel2 = 0;
    s.project = "/Users/a/Shows/\xe7\xa7\x80.brlx";
    // Written as the bare integer 18446744073709551615 and read back exactly.
    s.savedHash = UINT64_MAX;
    s.recent = {"/Users/a/Shows/\xe7\xa7\x80.brlx", "/tmp/x.quillon"};
    s.locked = true;
    s.onTop = true;
    s.lang = "ja";
    s.showInput = false;
    s.showCueTools = false;
    s.showLog = false;
    s.autoUpdate = false;
    return s;
}

// A failed write is reported through EXPECT and becomes an empty string, so the comparison that
// follows fails without dereferencing an error.
std::string text_of(const Settings& s, bool pretty = true) {
    auto r = model_json::to_text(s, pretty);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : "";
}

// Reads settings on `route`; the tree routes parse the text first.
json::Result<Settings> settings_on(Route route, std::string_view text) {
    // The text route reads without building a tree, and it is the only route whose errors carry a
    // line and column.
    if (route == Route::Text) return model_json::from_text<Settings>(text);
    auto v = json::parse(text);
    // A parse failure is returned as it is, so the tree routes report the parser's own text for
    // malformed input.
    if (!v) return v.error();
    return model_json::from_value<Settings>(*v, route);
}

std::string error_on(Route route, std::string_view text) {
    auto r = settings_on(route, text);
    // Success turns into "ok", so an input that should fail but reads shows up as a mismatch with
    // the expected error.
    return r.ok() ? "ok" : r.error().text;
}

constexpr Route ROUTES[] = {Route::Text, Route::Parsed, Route::Captured};

}  // namespace

TEST(ModelJson, DefaultSettingsDocument) {
    EXPECT_EQ(text_of(Settings::defaults()), DEFAULT_SETTINGS);
    for (Route route : ROUTES) {
        // An empty object and an empty array both read as defaults: a struct may come as a map or
        // a sequence, and missing fields take their defaults.
        for (std::string text : {std::string("{}"), std::string("[]"), DEFAULT_SETTINGS}) {
            auto s = settings_on(route, text);
            ASSERT_TRUE(s.ok()) << text;
            EXPECT_EQ(*s, Settings::defaults()) << text;
            // Whichever form came in, writing it again reproduces the default document.
            EXPECT_EQ(text_of(*s), DEFAULT_SETTINGS);
        }
    }
}

TEST(ModelJson, FullSettingsRoundTripIsByteIdentical) {
    const Settings want = full_settings();
    // The writer is checked against the fixed text before any reader runs, so a layout change
    // fails here first.
    EXPECT_EQ(text_of(want), FULL_SETTINGS);
    for (Route route : ROUTES) {
        auto s = settings_on(route, FULL_SETTINGS);
        ASSERT_TRUE(s.ok()) << s.error().text;
        EXPECT_EQ(*s, want);
        EXPECT_EQ(text_of(*s), FULL_SETTINGS);
    }
    // The compact form carries the same values.
    std::string compact = text_of(want, false);
    // Compact output has no line breaks and no space after a key's colon.
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(compact.find("\": "), std::string::npos);
    auto back = model_json::from_text<Settings>(compact);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, want);
    // The compact text also round trips byte for byte.
    EXPECT_EQ(text_of(*back, false), compact);
}

TEST(ModelJson, CueExportLayoutAndCompactForms) {
    model::Cue c;
    c.id = "x";
    c.ends = {{2, "00:00:00:00"}};
    c.fadeIn = 2.0f;
    c.fadeOut = 1.5f;
    // A cue list is pretty by default: cue keys at four spaces, end fields at eight, and floats
    // keep a trailing .0, so 2.0f is written 2.0.
    auto text = model_json::to_text(std::vector<model::Cue>{c});
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find(",\n"
                         "    \"ends\": [\n"
                         "      {\n"
                         "        \"layer\": 2,\n"
                         "        \"time\": \"00:00:00:00\"\n"
                         "      }\n"
                         "    ],\n"
                         "    \"fadeIn\": 2.0,\n"
                         "    \"fadeOut\": 1.5,\n"),
              std::string::npos)
        << *text;
    // An empty list is written as [] with no line break.
    EXPECT_EQ(*model_json::to_text(std::vector<model::Cue>{}), "[]");
    // The compact cue shows the defaults of fields not set here: time 00:00:00:00, action column,
    // deck, layer, column and ltc 1, color 0.
    EXPECT_EQ(*model_json::to_text(c, false),
              R"({"id":"x","num":"","locked":false,"skip":false,"color":0,"time":"00:00:00:00","action":"column",)"
              R"("deck":1,"deckName":"","layer":1,"hold":false,"column":1,"label":"",)"
              R"("ends":[{"layer":2,"time":"00:00:00:00"}],"fadeIn":2.0,"fadeOut":1.5,"ltc":1})");
    model::Target t;
    t.host = "127.0.0.1";
    // A Target defaults to enabled, port 7000 and an empty name.
    EXPECT_EQ(*model_json::to_text(t, false), R"({"enabled":true,"host":"127.0.0.1","port":7000,"name":""})");
    EXPECT_EQ(*model_json::to_text(model::LayerEnd{2, "00:00:00:00"}, false), R"({"layer":2,"time":"00:00:00:00"})");
}

TEST(ModelJson, FieldForms) {
    // Each case pairs an input with a check run on what was read; every case runs on every route.
    struct Case {
        const char* text;
        void (*check)(const Settings&);
    } cases[] = {
        {R"({"fps": "25"})", [](const Settings& s) { EXPECT_EQ(s.fps, model::FpsMode::Fps25); }},
        {R"({"fps": {"30": null}})", [](const Settings& s) { EXPECT_EQ(s.fps, model::FpsMode::Fps30); }},
        {R"({"fps": "24", "host": "h", "port": 1})",
         [](const Settings& s) {
             // Enumerations come either as a string or as a one-key map with a null value, as
             // {"30": null} in the case above shows.
             EXPECT_EQ(s.fps, model::FpsMode::Fps24);
             EXPECT_EQ(s.host, "h");
             EXPECT_EQ(s.port, 1);
         }},
        {R"({"savedHash": 18446744073709551615, "project": null})",
         [](const Settings& s) {
             // The u64 maximum reads back exactly; so does the next case, 2^53 + 1, which a double
             // cannot hold.
             EXPECT_EQ(s.savedHash, UINT64_MAX);
             EXPECT_EQ(s.project, std::nullopt);
         }},
        {R"({"savedHash": 9007199254740993})", [](const Settings& s) { EXPECT_EQ(s.savedHash, 9007199254740993u); }},
        {R"({"opts": {"lossAction": null, "recoverAction": {"custom": null}, "lookaheadFrames": -3}})",
         [](const Settings& s) {
             // A null lossAction reads as no value, recoverAction uses the map form, and fields
             // not given keep their defaults, armed true among them.
             EXPECT_EQ(s.opts.lossAction, std::nullopt);
             EXPECT_EQ(s.opts.recoverAction, model::RecoverAction::Custom);
             EXPECT_EQ(s.opts.lookaheadFrames, -3);
             EXPECT_TRUE(s.opts.armed);
         }},
        {R"({"opts": {}})", [](const Settings& s) { EXPECT_EQ(s.opts, model::Options{}); }},
        {R"({"opts": [false, 5]})",
         [](const Settings& s) {
             // An array fills a struct's fields by position, armed and then deckDelayMs, and
             // leaves the rest at defaults such as restPort 8080.
             EXPECT_FALSE(s.opts.armed);
             EXPECT_EQ(s.opts.deckDelayMs, 5u);
             EXPECT_EQ(s.opts.restPort, 8080);
         }},
        {R"({"cues": [{"ends": [[3, "00:00:01:00"], [4], {"layer": 5}], "fadeIn": 2, "fadeOut": 0.3,
                       "extra": {"nested": [1, {"a": null}]}, "ltc": 2}]})",
         [](const Settings& s) {
             ASSERT_EQ(s.cues.size(), 1u);
             const model::Cue& c = s.cues[0];
             // Ends may be [layer, time] arrays or maps; the short array and the map without time
             // leave time empty. The integer 2 reads as a float fade, and the unknown extra key is
             // skipped along with all it nests.
             EXPECT_EQ(c.ends, (std::vector<model::LayerEnd>{{3, "00:00:01:00"}, {4, ""}, {5, ""}}));
             EXPECT_EQ(c.fadeIn, 2.0f);
             EXPECT_EQ(c.fadeOut, 0.3f);
             EXPECT_EQ(c.ltc, 2);
             EXPECT_EQ(c.time, "00:00:00:00");
             EXPECT_EQ(c.deck, 1u);
         }},
        {R"({"cues": [["keep", "7", true]]})",
         [](const Settings& s) {
             ASSERT_EQ(s.cues.size(), 1u);
             // The positional cue form fills id, num and locked in that order and keeps the id it
             // was given.
             EXPECT_EQ(s.cues[0].id, "keep");
             EXPECT_EQ(s.cues[0].num, "7");
             EXPECT_TRUE(s.cues[0].locked);
             EXPECT_EQ(s.cues[0].column, 1u);
         }},
        {R"({"cues": [{"action": "clear"}, {"action": {"clip": null}}]})",
         [](const Settings& s) {
             ASSERT_EQ(s.cues.size(), 2u);
             EXPECT_EQ(s.cues[0].action, model::Action::Clear);
             EXPECT_EQ(s.cues[1].action, model::Action::Clip);
         }},
        {R"({"lang": "xx", "recent": ["/a", "/b"], "device2": "", "unknownKey": 1e999999})",
         [](const Settings& s) {
             // An unknown language code is kept as text; an unknown key is skipped on the text
             // route even when its number overflows a double.
             EXPECT_EQ(s.lang, "xx");
             EXPECT_EQ(s.recent, (std::vector<std::string>{"/a", "/b"}));
         }},
    };
    for (Route route : ROUTES) {
        for (const auto& c : cases) {
            std::string text = c.text;
            // Out-of-range numbers fail the parse of a tree even under an unknown key.
            if (route != Route::Text && text.find("1e999999") != std::string::npos) continue;
            auto s = settings_on(route, text);
            ASSERT_TRUE(s.ok()) << text << ": " << s.error().text;
            c.check(*s);
        }
    }
}

// Each case gives the text route's message, which adds " at line L column C", and the tree
// message, with on_captured set only where the Captured route words it differently. Columns count
// from 1: in {"port": 70000}, column 14 is the last digit of 70000.
TEST(ModelJson, ErrorTexts) {
    const std::string action_names = "expected one of `column`, `clip`, `clearlayer`, `clear`";
    struct Case {
        std::string text;
        std::string on_text;  // with position
        std::string on_tree;      // parsed value and captured content
        std::string on_captured = {};  // when it differs
    } cases[] = {
        {R"({"fps": 25})", "expected value at line 1 column 9", "invalid type: integer `25`, expected string or map"},
        {R"({"fps": "60"})", "unknown variant `60`, expected one of `auto`, `24`, `25`, `30` at line 1 column 12",
         "unknown variant `60`, expected one of `auto`, `24`, `25`, `30`"},
        {R"({"port": 70000})", "invalid value: integer `70000`, expected u16 at line 1 column 14",
         "invalid value: integer `70000`, expected u16"},
        {R"({"cues": [{"deck": 1.0}]})", "invalid type: floating point `1.0`, expected u32 at line 1 column 22",
         "invalid type: floating point `1.0`, expected u32"},
        {R"({"cues": [{"deck": -1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 21",
         "invalid value: integer `-1`, expected u32"},
        {R"({"cues": [{"fadeIn": null}]})", "invalid type: null, expected f32 at line 1 column 25",
         "invalid type: null, expected f32"},
        {R"({"cues": [{"fadeIn": 1e39}]})", "invalid value: floating point `1e+39`, expected f32 at line 1 column 25",
         "invalid value: floating point `1e+39`, expected f32"},
        {R"({"cues": [{"fadeOut": -1e300}]})",
         "invalid value: floating point `-1e+300`, expected f32 at line 1 column 28",
         "invalid value: floating point `-1e+300`, expected f32"},
        {R"({"cues": [{"action": "stop"}]})", "unknown variant `stop`, " + action_names + " at line 1 column 27",
         "unknown variant `stop`, " + action_names},
        {R"({"cues": [{"color": 256}]})", "invalid value: integer `256`, expected u8 at line 1 column 23",
         "invalid value: integer `256`, expected u8"},
        {R"({"cues": [{"ends": [5]}]})", "invalid type: integer `5`, expected struct LayerEnd at line 1 column 21",
         "invalid type: integer `5`, expected struct LayerEnd"},
        {R"({"cues": [{"ends": [[1, "t", 3]]}]})", "trailing characters at line 1 column 30",
         "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
        {R"({"cues": [1]})", "invalid type: integer `1`, expected struct Cue at line 1 column 11",
         "invalid type: integer `1`, expected struct Cue"},
        {R"({"cues": {}})", "invalid type: map, expected a sequence at line 1 column 9",
         "invalid type: map, expected a sequence"},
        {R"({"opts": 5})", "invalid type: integer `5`, expected struct Options at line 1 column 10",
         "invalid type: integer `5`, expected struct Options"},
        {R"({"opts": {"lossAction": "panic"}})",
         "unknown variant `panic`, expected one of `nothing`, `clearAll`, `backup`, `custom`, `freePlay` at line 1 "
         "column 31",
         "unknown variant `panic`, expected one of `nothing`, `clearAll`, `backup`, `custom`, `freePlay`"},
        {R"({"opts": {"recoverAction": 1}})", "expected value at line 1 column 28",
         "invalid type: integer `1`, expected string or map"},
        {R"({"opts": {"recoverAction": "again"}})",
         "unknown variant `again`, expected one of `nothing`, `refire`, `custom` at line 1 column 34",
         "unknown variant `again`, expected one of `nothing`, `refire`, `custom`"},
        {R"({"opts": {"lookaheadFrames": 2147483648}})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 39",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"opts": {"extraTargets": [null]}})", "invalid type: null, expected struct Target at line 1 column 31",
         "invalid type: null, expected struct Target"},
        {R"({"opts": {"extraTargets": [{"port": 65536}]}})",
         "invalid value: integer `65536`, expected u16 at line 1 column 41",
         "invalid value: integer `65536`, expected u16"},
        {R"({"channel": -1})", "invalid value: integer `-1`, expected usize at line 1 column 14",
         "invalid value: integer `-1`, expected usize"},
        {R"({"project": 5})", "invalid type: integer `5`, expected path string at line 1 column 13",
         "invalid type: integer `5`, expected path string"},
        {R"({"recent": "a"})", "invalid type: string \"a\", expected a sequence at line 1 column 14",
         "invalid type: string \"a\", expected a sequence"},
        {R"({"savedHash": "1"})", "invalid type: string \"1\", expected u64 at line 1 column 17",
         "invalid type: string \"1\", expected u64"},
        {R"({"locked": 0})", "invalid type: integer `0`, expected a boolean at line 1 column 12",
         "invalid type: integer `0`, expected a boolean"},
        {R"({"host": null})", "invalid type: null, expected a string at line 1 column 13",
         "invalid type: null, expected a string"},
        {R"("settings")", "invalid type: string \"settings\", expected struct Settings at line 1 column 10",
         "invalid type: string \"settings\", expected struct Settings"},
    };
    for (const auto& c : cases) {
        // Where fps or recoverAction gets an integer, the text route says only "expected value"
        // while the trees name the type they found.
        EXPECT_EQ(error_on(Route::Text, c.text), c.on_text) << c.text;
        EXPECT_EQ(error_on(Route::Parsed, c.text), c.on_tree) << c.text;
        // The three-element end gives three different texts: trailing characters on the text
        // route, fewer elements on Parsed, 2 elements in sequence on Captured.
        EXPECT_EQ(error_on(Route::Captured, c.text), c.on_captured.empty() ? c.on_tree : c.on_captured) << c.text;
    }
    // A byte-order mark, an empty file, a truncated file.
    EXPECT_EQ(error_on(Route::Text, "\xef\xbb\xbf{}"), "expected value at line 1 column 1");
    EXPECT_EQ(error_on(Route::Text, ""), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(error_on(Route::Text, "{\n  \"cues\": [\n"), "EOF while parsing a list at line 3 column 0");
}

TEST(ModelJson, RepeatedKeysFailOnlyOnTheTextRoute) {
    const char* text = R"({"cues": [{"deck": 1, "deck": 2}]})";
    // The text route rejects the second deck key at the point where it is read.
    EXPECT_EQ(error_on(Route::Text, text), "duplicate field `deck` at line 1 column 28");
    for (Route route : {Route::Parsed, Route::Captured}) {
        auto s = settings_on(route, text);
        ASSERT_TRUE(s.ok());
        // The tree routes keep the last value of a repeated key, so deck is 2.
        EXPECT_EQ(s->cues.at(0).deck, 2u);
    }
    EXPECT_EQ(error_on(Route::Text, R"({"host": "a", "port": 1, "host": "b"})"),
              "duplicate field `host` at line 1 column 31");
}

TEST(ModelJson, CueIds) {
    // A fresh id is two lowercase hex numbers joined by a dash.
    const std::regex fresh("[0-9a-f]+-[0-9a-f]+");
    auto read = [](const char* text) { return *model_json::from_text<model::Cue>(text); };
    model::Cue a = read("{}");
    model::Cue b = read(R"({"num": "2"})");
    EXPECT_TRUE(std::regex_match(a.id, fresh)) << a.id;
    // Two reads without an id draw different fresh ids.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(read(R"({"id": "mine"})").id, "mine");
    // An id given in the text is kept, even an empty one.
    EXPECT_EQ(read(R"({"id": ""})").id, "");
    // Reading draws a fresh id even when the cue brings one.
    uint64_t before = model::NEXT_ID.load();
    read(R"({"id": "mine"})");
    // NEXT_ID rises by one for each cue read, whether or not its fresh id is used.
    EXPECT_EQ(model::NEXT_ID.load(), before + 1);
}

// Rows, undo keys and the worker's playing list name a cue by its id: within one list read from
// a file, a cue whose id an earlier cue already has gets a fresh one, and keeps everything else.
TEST(ModelJson, RepeatedCueIdsInAListGetFreshOnes) {
    const std::regex fresh("[0-9a-f]+-[0-9a-f]+");
    const std::string cues = R"([
        {"id": "same", "num": "1", "time": "00:00:01:00", "label": "first", "ltc": 2},
        {"id": "other", "num": "2", "time": "00:00:02:00"},
        {"id": "same", "num": "3", "time": "00:00:03:00", "action": "clip", "deck": 4, "layer": 5,
         "column": 6, "label": "second", "ends": [{"layer": 2, "time": "00:01:00:00"}], "fadeIn": 1.5,
         "skip": true, "locked": true, "color": 3, "hold": true, "deckName": "Main", "fadeOut": 2.0},
        {"id": "", "num": "4"},
        {"id": "same", "num": "5", "time": "not a time", "label": "third", "ltc": 0},
        {"id": "", "num": "6"}
    ])";
    // The list is also parsed on its own so that each element can be read alone as the expected
    // cue.
    const json::Value parsed = *json::parse(cues);
    ASSERT_TRUE(parsed.is_array());
    const json::Array& elements = *parsed.as_array();
    ASSERT_EQ(elements.size(), 6u);
    for (Route route : ROUTES) {
        SCOPED_TRACE(int(route));
        auto list = [&](std::string_view text) -> json::Result<std::vector<model::Cue>> {
            if (route == Route::Text) return model_json::from_text<std::vector<model::Cue>>(text);
            auto v = json::parse(text);
            if (!v) return v.error();
            return model_json::from_value<std::vector<model::Cue>>(*v, route);
        };
        auto alone = list(cues);
        // The same list is read alone and as the cues of a Settings, and both must rename alike.
        auto in_settings = settings_on(route, R"({"cues": )" + cues + "}");
        ASSERT_TRUE(alone.ok() && in_settings.ok());
        for (const std::vector<model::Cue>* got : {&*alone, &in_settings->cues}) {
            ASSERT_EQ(got->size(), 6u);
            std::vector<std::string> ids;
            for (const auto& c : *got) ids.push_back(c.id);
            // The first holder of an id keeps it: "same" at 0, "other" at 1 and the first empty id
            // at 3; the later "same" cues at 2 and 4 and the second empty id at 5 get fresh ones,
            // so an empty id counts as a repeat too.
            EXPECT_EQ(ids[0], "same");
            EXPECT_EQ(ids[1], "other");
            EXPECT_EQ(ids[3], "");
            for (size_t i : {2u, 4u, 5u}) EXPECT_TRUE(std::regex_match(ids[i], fresh)) << ids[i];
            std::sort(ids.begin(), ids.end());
            // Sorting puts equal ids side by side, so finding no equal neighbours means all six
            // are distinct.
            EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id is still shared";
            // Nothing but the id changed, and the order is the file's: each element read on its own.
            for (size_t i = 0; i < got->size(); ++i) {
                model::Cue want = *model_json::from_value<model::Cue>(elements[i]);
                // A cue read alone also draws a fresh id, so the expected cue takes the id that
                // was read before every other field is compared.
                want.id = (*got)[i].id;
                EXPECT_EQ((*got)[i], want) << i;
            }
        }
    }
}

TEST(ModelJson, NonFiniteFadesAreNeverWrittenAsNull) {
    Settings s;
    model::Cue c;
    c.id = "n";
    // NaN is written as 0.0 and infinities as plus or minus FLT_MAX, so the text holds no null,
    // which fails to read as f32 per ErrorTexts.
    c.fadeIn = NAN;
    c.fadeOut = INFINITY;
    s.cues = {c};
    c.id = "m";
    c.fadeOut = -INFINITY;
    s.cues.push_back(c);
    std::string text = text_of(s);
    EXPECT_EQ(text.find("null,\n      \"fadeOut\""), std::string::npos);
    EXPECT_NE(text.find("\"fadeIn\": 0.0,\n      \"fadeOut\": 3.4028235e+38,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"fadeOut\": -3.4028235e+38,"), std::string::npos);
    for (Route route : ROUTES) {
        auto back = settings_on(route, text);
        ASSERT_TRUE(back.ok()) << back.error().text;
        // FLT_MAX, written 3.4028235e+38, reads back as itself, so writing again gives the same
        // text.
        EXPECT_EQ(back->cues.at(0).fadeOut, FLT_MAX);
        EXPECT_EQ(text_of(*back), text);
    }
}

TEST(ModelJson, TextThatIsNotUtf8) {
    Settings s;
    // One path with invalid UTF-8 fails the whole write with the path error.
    s.recent = {"/ok", "/bad\xff"};
    auto r = model_json::to_text(s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "path contains invalid UTF-8 characters");
    s.recent.clear();
    // A project path with invalid bytes fails the write too.
    s.project = "\xc0\xaf";
    EXPECT_FALSE(model_json::to_text(s).ok());

    // Other texts are written with U+FFFD and stay readable.
    s.project.reset();
    s.device = "Mic \xe9";
    auto ok = model_json::to_text(s);
    ASSERT_TRUE(ok.ok());
    auto back = model_json::from_text<Settings>(*ok);
    ASSERT_TRUE(back.ok());
    // Texts other than paths are written with the replacement character in place of the bad byte,
    // and that is what reads back.
    EXPECT_EQ(back->device, "Mic \xef\xbf\xbd");
}

TEST(ModelJson, EnumerationNamesMatchTheModel) {
    // Entry i of each name table matches to_text of value i; the counts 4, 5, 3 and 4 equal the
    // variants each error message in ErrorTexts lists.
    for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(model::names(model::Action{})[i], model::to_text(model::Action{i}));
    for (uint8_t i = 0; i < 5; ++i)
        EXPECT_EQ(model::names(model::LossAction{})[i], model::to_text(model::LossAction{i}));
    for (uint8_t i = 0; i < 3; ++i)
        EXPECT_EQ(model::names(model::RecoverAction{})[i], model::to_text(model::RecoverAction{i}));
    for (uint8_t i = 0; i < 4; ++i)
        EXPECT_EQ(model::names(model::FpsMode{})[i], model::to_text(model::FpsMode{i}));
}

TEST(ModelJson, NlohmannReadsTheSameSettings) {
    const Settings s = full_settings();
    for (bool pretty : {true, false}) {
        // nlohmann, parsing on its own, must see the same values in pretty and compact output.
        nlohmann::json n = nlohmann::json::parse(text_of(s, pretty));
        EXPECT_EQ(n["device"], s.device);
        EXPECT_EQ(n["channel"], s.channel);
        EXPECT_EQ(n["fps"], "25");
        EXPECT_EQ(n["port"], s.port);
        // Read as uint64_t, savedHash keeps the u64 maximum exact.
        EXPECT_EQ(n["savedHash"].get<uint64_t>(), *s.savedHash);
        EXPECT_EQ(n["project"], *s.project);
        EXPECT_EQ(n["recent"], s.recent);
        EXPECT_EQ(n["opts"]["lookaheadFrames"].get<int>(), -3);
        EXPECT_EQ(n["opts"]["lossAction"], "freePlay");
        EXPECT_EQ(n["opts"]["extraTargets"][0]["name"], s.opts.extraTargets[0].name);
        ASSERT_EQ(n["cues"].size(), s.cues.size());
        for (size_t i = 0; i < s.cues.size(); ++i) {
            const auto& c = n["cues"][i];
            EXPECT_EQ(c["label"], s.cues[i].label);
            EXPECT_EQ(c["deck"], s.cues[i].deck);
            // Fades are read as double and narrowed, and must equal the stored float.
            EXPECT_EQ(static_cast<float>(c["fadeIn"].get<double>()), s.cues[i].fadeIn);
            EXPECT_EQ(static_cast<float>(c["fadeOut"].get<double>()), s.cues[i].fadeOut);
            EXPECT_EQ(c["ends"].size(), s.cues[i].ends.size());
        }
        // 20 top-level keys, 16 in opts and 17 per cue; adding or dropping a key changes these
        // counts.
        EXPECT_EQ(n.size(), 20u);
        EXPECT_EQ(n["opts"].size(), 16u);
        EXPECT_EQ(n["cues"][0].size(), 17u);
    }
    // Random fades: nlohmann reads our shortest text back to the same 32-bit value.
    std::mt19937 rng(3);
    Settings f;
    for (int i = 0; i < 2000; ++i) {
        // Random 32-bit patterns become floats bit for bit; the seed is fixed, so each run tries
        // the same ones.
        uint32_t bits = rng();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        // NaN and infinities are skipped, since the writer clamps them and they would not read
        // back as themselves.
        if (!std::isfinite(v)) continue;
        model::Cue c;
        c.fadeIn = v;
        f.cues.push_back(c);
    }
    // In compact form, each fade's shortest text must narrow back to the same float.
    nlohmann::json n = nlohmann::json::parse(text_of(f, false));
    for (size_t i = 0; i < f.cues.size(); ++i)
        ASSERT_EQ(static_cast<float>(n["cues"][i]["fadeIn"].get<double>()), f.cues[i].fadeIn) << i;
}

TEST(ModelJson, FuzzedSettingsNeverCrash) {
    // The fixed seed makes every run try the same mutations.
    std::mt19937_64 rng(11);
    const std::string seed = FULL_SETTINGS;
    const char alphabet[] = "{}[]\",:-.0123456789en \x01\xff";
    for (int i = 0; i < 3000; ++i) {
        std::string s = seed;
        // Each copy gets one to four edits: insert one character, erase one to eight, or overwrite
        // one.
        for (uint64_t n = 1 + rng() % 4; n > 0; --n) {
            size_t at = rng() % s.size();
            switch (rng() % 3) {
                // Subtracting one leaves the alphabet's terminating NUL out of the draw.
                case 0: s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
                case 1: s.erase(at, 1 + rng() % 8); break;
                default: s[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            }
        }
        for (Route route : ROUTES) {
            auto r = settings_on(route, s);
            // Most edits break the document; only inputs that still read are checked.
            if (!r.ok()) continue;
            // Whatever is read is written in a form that reads back to the same text.
            std::string once = text_of(*r);
            auto again = model_json::from_text<Settings>(once);
            ASSERT_TRUE(again.ok()) << again.error().text;
            EXPECT_EQ(text_of(*again), once);
        }
    }
}
