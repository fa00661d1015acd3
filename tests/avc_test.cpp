/*
 * Tests the composition reader and the cue planner together: the scanner helpers that find
 * elements and attributes and parse numbers, `avc::parse` turning composition text into SMPTE
 * clips, `avc::read` and `avc::guess_path` on real files and folders, and the chain from
 * `avc::plan` through `avc::cues_from_plan` to finished cues. Most tests are tables of cases whose
 * texts come from the `avc_gen` builders, so one changed field shows one rule. A fixture puts
 * every test in English, because error texts and the fallback clip name follow the language. The
 * random-input test bounds what `parse` may return for damaged text, and two tests read a
 * hand-written composition from the source tree.
 */
#include "avc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <set>

#include "avc_gen.h"
#include "fixtures.h"
#include "i18n.h"
#include "json.h"

using avc::PlanKind;
using avc::Planned;
using avc::SmpteClip;
using avc_gen::ClipXml;

namespace {

// Start times in the planner and timecode tables may be not-a-number, which never equals itself,
// so those cases are compared with `isnan` instead of `==`.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Used for parsed infinities and to drive the frame count in `timecode_text` to its saturated
// value.
constexpr double Inf = std::numeric_limits<double>::infinity();

// Every test runs in English and leaves the language as a fresh process has it.
class Avc : public ::testing::Test {
protected:
    // Expected texts below are the English ones; a test that switches language relies on TearDown
    // to switch it back.
    void SetUp() override { i18n::set_lang(i18n::Lang::En); }
    // The language is reset to the one a fresh process starts with, so no test can leak its
    // language into the next.
    void TearDown() override { i18n::set_lang(i18n::Lang::ZhHant); }
};

// Takes deck, layer and column before the input and the times, while the braced init follows the
// field order of `SmpteClip`; deck, layer and column here are the 1-based numbers the reader
// reports, not the 0-based indices in the text.
SmpteClip clip(uint32_t deck, uint32_t layer, uint32_t column, uint8_t input, double start, double end,
               std::string name = "x") {
    return SmpteClip{std::move(name), start, end, deck, layer, column, input};
}

// A default clip with a name: layer 0, column 0, transport 2 with an SMPTE phase source, offset 0
// and minMax 0..1000, the shape the reader accepts as a clip.
ClipXml named(std::string name) {
    ClipXml x;
    x.name = std::move(name);
    return x;
}

// Wraps clip elements in one deck with index "0" (deck 1) inside a full composition, so a test can
// focus on the clip alone.
std::string in_deck(const std::string& clips, const std::string& index = "0") {
    return avc_gen::composition(avc_gen::deck_xml(index, clips));
}

// One whole composition holding one clip, the usual input for `avc::parse` in the tables.
std::string one(const ClipXml& x) { return in_deck(x.xml()); }

// Makes the pair type the minMax and startStop fields take, so a table row stays short.
std::pair<std::string, std::string> range(const char* min, const char* max) { return {min, max}; }

// A cue with the fields a test names; the rest as a fresh cue has them.
model::Cue cue_with(auto set) {
    // The lambda gets the fresh cue by reference and sets only the fields the test cares about;
    // every other field keeps the default the later equality checks compare against.
    model::Cue c;
    set(c);
    return c;
}

// Opens in binary mode so the bytes, including a byte-order mark, stray high bytes and zero bytes,
// reach the file unchanged.
void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace

// ---- Scanner helpers ----

TEST_F(Avc, AttributeLookupNeedsTheLeadingBlankAndTheClosingQuote) {
    // Each row gives the tag text, the attribute asked for and the expected raw value. The rows
    // show that a match needs a blank before the name and `="` right after it, ends at the next
    // double quote, and returns the first occurrence without decoding entities.
    struct Case {
        std::string_view tag, name;
        std::optional<std::string_view> want;
    } cases[] = {
        {R"(<Deck deckIndex="2">)", "deckIndex", "2"},
        {R"(<Deck xdeckIndex="5" deckIndex="2">)", "deckIndex", "2"},  // the longer name is passed over
        {R"(<Deck xdeckIndex="5">)", "deckIndex", std::nullopt},
        {R"(<Deck deckIndex="">)", "deckIndex", ""},
        {R"(<Deck deckIndex = "2">)", "deckIndex", std::nullopt},
        {R"(<Deck deckIndex='2'>)", "deckIndex", std::nullopt},
        {R"(<Deck deckIndex="2)", "deckIndex", std::nullopt},
        {R"(<Param value="a &amp; b" value="second">)", "value", "a &amp; b"},  // raw, and the first one
        {R"(<Deck	deckIndex="1">)", "deckIndex", std::nullopt},                // a tab is not a blank
    };
    // The tag is streamed on failure so the failing row can be told apart.
    for (const Case& c : cases) EXPECT_EQ(avc::attr(c.tag, c.name), c.want) << c.tag;
}

// `find_element` returns the whole element from `<` to the first `>`; a partial element name or a
// name differing only in case does not match.
TEST_F(Avc, ElementLookupMatchesTheWholeElementNameAndTheWantedName) {
    // The text starts with a ParamChoice named Offset and ends with a Param whose tag never
    // closes, so the longer element name and the missing `>` are both tested.
    std::string_view text = R"(<ParamChoice name="Offset" value="1"/><Param name="Other" value="2"/>)"
                            R"(<Param name="Offset" value="3"/><Param name="Offset" value="4"/><Param name="Cut")";
    // Without a wanted name the first exact Param element wins; the earlier ParamChoice is skipped
    // because its element name only starts with "Param".
    EXPECT_EQ(avc::find_element(text, "Param"), R"(<Param name="Other" value="2"/>)");
    // Of the two Param elements named Offset, the first one is returned.
    EXPECT_EQ(avc::find_element(text, "Param", "Offset"), R"(<Param name="Offset" value="3"/>)");
    EXPECT_EQ(avc::find_element(text, "ParamChoice", "Offset"), R"(<ParamChoice name="Offset" value="1"/>)");
    EXPECT_EQ(avc::find_element(text, "Param", "offset"), std::nullopt);  // byte for byte
    EXPECT_EQ(avc::find_element(text, "Param", "Cut"), std::nullopt);     // no '>' after it
    // An element with no name attribute matches nothing, even when no name was asked for.
    EXPECT_EQ(avc::find_element("<Param>", "Param"), std::nullopt);
    EXPECT_EQ(avc::find_element("", "Param"), std::nullopt);
}

// Only the five named entities are decoded, in one pass, so a decoded ampersand never starts a
// second decode: "&amp;lt;" becomes "&lt;", not "<".
TEST_F(Avc, UnescapeDecodesFiveEntitiesOnceEach) {
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"plain", "plain"},
        {"&quot;A&quot; &apos;B&apos;", "\"A\" 'B'"},
        {"a &lt;&gt; b &amp; c", "a <> b & c"},
        {"&amp;lt;", "&lt;"},          // an escaped entity stays an entity
        {"&amp;amp;", "&amp;"},
        {"&#38; &nbsp; &", "&#38; &nbsp; &"},  // nothing else is decoded
        {"&quot", "&quot"},
        {"&lt;&lt;&lt;", "<<<"},
    };
    // The input is printed on failure because several rows differ by a single character.
    for (const Case& c : cases) EXPECT_EQ(avc::unescape(c.in), c.out) << c.in;
}

// Unsigned parsing takes decimal digits with at most one leading plus; leading zeros are allowed,
// while blanks, signs other than plus, fractions and hex are refused.
TEST_F(Avc, NumberTexts) {
    using U = std::optional<uint32_t>;
    // `parse_u8` follows the same rules with a bound of 255: "256" is a valid u32 but no u8, and
    // "4294967296" is neither.
    struct UCase {
        std::string_view s;
        U u32;
        std::optional<uint8_t> u8;
    } ucases[] = {
        {"0", 0u, 0},       {"+2", 2u, 2},          {"007", 7u, 7},        {"255", 255u, 255},
        {"256", 256u, {}},  {"4294967295", 4294967295u, {}},  {"4294967296", {}, {}},
        {"", {}, {}},       {"+", {}, {}},          {"-1", {}, {}},        {"-0", {}, {}},
        {" 1", {}, {}},     {"1 ", {}, {}},         {"++1", {}, {}},       {"1.0", {}, {}},
        {"0x10", {}, {}},   {"99999999999999999999999", {}, {}},
    };
    // Both parsers run over every row, so the u8 column shows where it parts from the u32 one.
    for (const UCase& c : ucases) {
        EXPECT_EQ(avc::parse_u32(c.s), c.u32) << c.s;
        EXPECT_EQ(avc::parse_u8(c.s), c.u8) << c.s;
    }

    // Floating-point parsing accepts an optional sign, decimal fractions with digits on either
    // side of the point, exponents, and the words inf, Infinity and nan in any case. Blanks,
    // commas, underscores, hex floats and `nan(...)` are refused, and an exponent that overflows,
    // such as "1e400", gives infinity, not a failure.
    struct FCase {
        std::string_view s;
        std::optional<double> want;  // NaN expected: checked by isnan
    } fcases[] = {
        {"12000", 12000.0}, {"-1.5", -1.5},   {"+2.25", 2.25},  {"1e3", 1000.0},   {"1E-3", 0.001},
        {"2.", 2.0},        {".5", 0.5},      {"-.5", -0.5},    {"1e+2", 100.0},   {"inf", Inf},
        {"-Infinity", -Inf}, {"+INF", Inf},   {"1e400", Inf},   {"NaN", NaN},      {"-nan", NaN},
        {"", {}},           {"+", {}},        {"-", {}},        {".", {}},         {"1e", {}},
        {" 1", {}},         {"1 ", {}},       {"+-1", {}},      {"++1", {}},       {"1,5", {}},
        {"0x1p3", {}},      {"nan(1)", {}},   {"infin", {}},    {"abc", {}},       {"1_000", {}},
    };
    // Presence is asserted first, so the value checks below only run when both sides hold a
    // number.
    for (const FCase& c : fcases) {
        auto got = avc::parse_f64(c.s);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.s;
        if (!got) continue;
        // A NaN expectation only asks for some NaN; "-nan" is not checked for its sign.
        if (std::isnan(*c.want))
            EXPECT_TRUE(std::isnan(*got)) << c.s;
        else
            EXPECT_EQ(*got, *c.want) << c.s;
    }
}

// ---- Reader: one rule per row ----

TEST_F(Avc, ReaderRules) {
    // Each row edits a clip named Intro with offset 10000 and minMax max 12000, so an accepted
    // clip starts at 10000 and, without a usable startStop, ends at 10000 + 12000 = 22000.
    auto with = [](auto edit) {
        ClipXml x = named("Intro");
        x.offset = "10000";
        x.min_max = std::pair<std::string, std::string>{"0", "12000"};
        edit(x);
        return one(x);
    };
    // The same clip with its tag written as a bare <Clip>.
    auto bare_clip = [](std::string text) {
        // This must equal the opening tag `ClipXml::xml` writes for layer 0 and column 0, or the
        // replacement below has nothing to find.
        std::string tag = "<Clip name=\"Clip\" layerIndex=\"0\" columnIndex=\"0\">";
        return text.replace(text.find(tag), tag.size(), "<Clip>");
    };
    // Each row gives the composition text and the exact clips `parse` must return. Indices in the
    // text start at 0 and are reported plus one; transport 2 gives input 1 and 3 gives input 2.
    // The end is the offset plus the startStop span when both bounds parse (2000..5000 gives 10000
    // + 3000 = 13000), otherwise the minMax max. A clip whose minMax is missing or unparsable is
    // dropped, while a bad offset only counts as 0. Index 4294967295 is refused since adding one
    // would overflow.
    struct Case {
        const char* what;
        std::string text;
        std::vector<SmpteClip> want;
    } cases[] = {
        {"SMPTE 1 clip", with([](ClipXml&) {}), {clip(1, 1, 1, 1, 10000, 22000, "Intro")}},
        {"SMPTE 2 clip", with([](ClipXml& x) { x.transport = "3"; }), {clip(1, 1, 1, 2, 10000, 22000, "Intro")}},
        {"transport with a plus", with([](ClipXml& x) { x.transport = "+2"; }), {clip(1, 1, 1, 1, 10000, 22000, "Intro")}},
        {"free-running clip", with([](ClipXml& x) { x.transport = "1"; }), {}},
        {"timeline clip", with([](ClipXml& x) { x.transport = "0"; }), {}},
        {"transport 258", with([](ClipXml& x) { x.transport = "258"; }), {}},
        {"transport with a blank", with([](ClipXml& x) { x.transport = "2 "; }), {}},
        {"no transport", with([](ClipXml& x) { x.transport.reset(); }), {}},
        {"no SMPTE phase source", with([](ClipXml& x) { x.phase = false; }), {}},
        {"indices from 0", with([](ClipXml& x) { x.layer = "4"; x.column = "+11"; }),
         {clip(1, 5, 12, 1, 10000, 22000, "Intro")}},
        {"largest layer index", with([](ClipXml& x) { x.layer = "4294967294"; }),
         {clip(1, 4294967295u, 1, 1, 10000, 22000, "Intro")}},
        {"layer index that has no layer number", with([](ClipXml& x) { x.layer = "4294967295"; }), {}},
        {"column index that has no column number", with([](ClipXml& x) { x.column = "4294967295"; }), {}},
        {"no layer index", with([](ClipXml& x) { x.layer.reset(); }), {}},
        {"negative column index", with([](ClipXml& x) { x.column = "-1"; }), {}},
        {"empty column index", with([](ClipXml& x) { x.column = ""; }), {}},
        {"offset not a number", with([](ClipXml& x) { x.offset = "ten"; }), {clip(1, 1, 1, 1, 0, 12000, "Intro")}},
        {"no offset", with([](ClipXml& x) { x.offset.reset(); }), {clip(1, 1, 1, 1, 0, 12000, "Intro")}},
        {"negative offset", with([](ClipXml& x) { x.offset = "-500"; }), {clip(1, 1, 1, 1, -500, 11500, "Intro")}},
        {"only the offset after the phase source counts",
         with([](ClipXml& x) { x.offset.reset(); x.padding = true; }), {clip(1, 1, 1, 1, 0, 12000, "Intro")}},
        {"start-stop range", with([](ClipXml& x) { x.start_stop = range("2000", "5000"); }),
         {clip(1, 1, 1, 1, 10000, 13000, "Intro")}},
        {"start-stop range not a number", with([](ClipXml& x) { x.start_stop = range("2000", "end"); }),
         {clip(1, 1, 1, 1, 10000, 22000, "Intro")}},
        {"min-max min is unused", with([](ClipXml& x) { x.min_max = range("3000", "12000"); }),
         {clip(1, 1, 1, 1, 10000, 22000, "Intro")}},
        {"no min-max range", with([](ClipXml& x) { x.min_max.reset(); x.start_stop = range("0", "5"); }), {}},
        {"min-max max not a number", with([](ClipXml& x) { x.min_max = range("0", "long"); }), {}},
        {"min-max min not a number", with([](ClipXml& x) { x.min_max = range("", "12000"); }), {}},
        {"name with entities, untrimmed", with([](ClipXml& x) { x.name = " Tom &amp; Jerry &amp;lt;3 "; }),
         {clip(1, 1, 1, 1, 10000, 22000, " Tom & Jerry &lt;3 ")}},
        {"blank name falls back to the file's stem",
         with([](ClipXml& x) { x.name = " \t"; x.file = "/Volumes/Show/Song A.mov"; }),
         {clip(1, 1, 1, 1, 10000, 22000, "Song A")}},
        {"file stem keeps inner dots and decodes entities",
         with([](ClipXml& x) { x.name.reset(); x.file = "media/R&amp;B.v2.mov"; }),
         {clip(1, 1, 1, 1, 10000, 22000, "R&B.v2")}},
        {"file path without a last name", with([](ClipXml& x) { x.name.reset(); x.file = "clips/.."; }),
         {clip(1, 1, 1, 1, 10000, 22000, "clips/..")}},
        {"no name at all", with([](ClipXml& x) { x.name.reset(); }), {clip(1, 1, 1, 1, 10000, 22000, "(no name)")}},
        {"<Clip> without attributes is no clip", bare_clip(with([](ClipXml&) {})), {}},
        {"text without decks", "<Composition><Clip layerIndex=\"0\" columnIndex=\"0\"></Clip></Composition>", {}},
        {"empty text", "", {}},
    };
    // The full text is printed on failure so a maintainer can see what the row built.
    for (const Case& c : cases) EXPECT_EQ(avc::parse(c.text), c.want) << c.what << "\n" << c.text;
}

// The clips A and B sit in columns 0 and 1, so every accepted deck yields A then B; each row only
// varies the deck wrapper around them.
TEST_F(Avc, DeckRules) {
    ClipXml a = named("A");
    ClipXml b = named("B");
    b.column = "1";
    std::string both = a.xml() + b.xml();
    auto deck = [&](const std::string& index) { return avc_gen::deck_xml(index, both); };
    // The deck index follows the same number rules as clip indices, plus one. A deck whose index
    // is refused is skipped without hiding the next deck, a deck left open runs to the end of the
    // text, and a clip left open takes the rest of its deck.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<uint32_t, std::string>> want;  // deck and name of each clip
    } cases[] = {
        {"index 0 is deck 1", deck("0"), {{1, "A"}, {1, "B"}}},
        {"index +2 is deck 3", deck("+2"), {{3, "A"}, {3, "B"}}},
        {"largest deck number", deck("4294967294"), {{4294967295u, "A"}, {4294967295u, "B"}}},
        {"index with no deck number", deck("4294967295"), {}},
        {"negative index", deck("-1"), {}},
        {"empty index", deck(""), {}},
        {"index with a trailing blank", deck("1 "), {}},
        {"no index", "<Deck name=\"x\">" + both + "</Deck>", {}},
        {"<Deck> without attributes", "<Deck>" + both + "</Deck>", {}},
        {"self-closing deck, then a full one", "<Deck deckIndex=\"0\"/>" + deck("1"), {{2, "A"}, {2, "B"}}},
        {"a skipped deck does not hide the next", deck("x") + deck("1"), {{2, "A"}, {2, "B"}}},
        {"deck without its end runs to the end of the text", avc_gen::deck_xml("0", both, false), {{1, "A"}, {1, "B"}}},
        {"self-closing clip is passed over",
         avc_gen::deck_xml("0", "<Clip layerIndex=\"0\" columnIndex=\"0\"/>" + b.xml()), {{1, "B"}}},
        {"clip without its end takes the rest of the deck",
         avc_gen::deck_xml("0", [&] { ClipXml o = a; o.close = false; return o.xml(); }() + b.xml()), {{1, "A"}}},
        {"deck tag never closed", "<Deck deckIndex=\"0\"", {}},
    };
    // Only deck and name are compared, since the clips' other fields are the same in every row and
    // are covered by ReaderRules.
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, std::string>> got;
        for (const SmpteClip& s : avc::parse(avc_gen::composition(c.text))) got.emplace_back(s.deck, s.name);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

// The result is sorted by deck, then column, then layer, and clips with the same key keep their
// file order, as the two "L1 C3" clips show. The transport "1" clip is dropped because it is not
// on SMPTE.
TEST_F(Avc, SeveralDecksAreSortedByDeckColumnLayerKeepingFileOrderOfEqualKeys) {
    auto at = [](int layer, int column, std::string name, const char* transport = "2") {
        ClipXml x = named(std::move(name));
        x.layer = std::to_string(layer);
        x.column = std::to_string(column);
        x.transport = transport;
        return x.xml();
    };
    // Deck index 1 is written before deck index 0, so file order and deck order disagree and the
    // sort has to move deck 1 forward.
    std::string text = avc_gen::composition(
        avc_gen::deck_xml("1", at(1, 0, "d2 L2 C1") + at(0, 1, "d2 L1 C2") + at(0, 0, "d2 L1 C1")) +
        avc_gen::deck_xml("0", at(2, 2, "d1 L3 C3") + at(0, 2, "d1 L1 C3 first") + at(1, 0, "free", "1") +
                                   at(0, 2, "d1 L1 C3 second") + at(0, 0, "d1 L1 C1", "3")));
    // Names alone are enough here, since each name spells out its expected deck, layer and column.
    std::vector<std::string> names;
    for (const SmpteClip& c : avc::parse(text)) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"d1 L1 C1", "d1 L1 C3 first", "d1 L1 C3 second", "d1 L3 C3",
                                               "d2 L1 C1", "d2 L2 C1", "d2 L1 C2"}));
}

// A file cut off anywhere (Arena still writing it) gives every clip that ended before the cut,
// exactly as the whole file gives it, and never more clips than the whole file has.
TEST_F(Avc, TruncatedFileKeepsEveryClipThatEndedBeforeTheCut) {
    // Two decks of three clips each; the second deck reuses each clip with a new name and
    // transport 3, and the middle clips carry the padding params so cuts also land inside them.
    std::string clips1, clips2;
    for (int i = 0; i < 3; ++i) {
        ClipXml x = named("one " + std::to_string(i));
        x.column = std::to_string(i);
        x.offset = std::to_string(1000 * i);
        x.start_stop = std::pair<std::string, std::string>{"10", "900"};
        x.padding = i == 1;
        clips1 += x.xml();
        x.name = "two " + std::to_string(i);
        x.transport = "3";
        clips2 += x.xml();
    }
    // Deck "0" holds the "one" clips and deck "1" the "two" clips.
    std::string text = avc_gen::composition(avc_gen::deck_xml("0", clips1) + avc_gen::deck_xml("1", clips2));
    // The untruncated parse is the reference every prefix is measured against.
    std::vector<SmpteClip> whole = avc::parse(text);
    ASSERT_EQ(whole.size(), 6u);
    // The clips in file order with the end of their </Clip>.
    std::vector<std::pair<size_t, SmpteClip>> ends;
    // Scanning resumes at the previous end, so each name is looked for after the clip before it
    // and the clips are taken in file order.
    size_t at = 0;
    // Each name is unique in the text, so the `value="` search finds that clip's Name param.
    for (const std::string name : {"one 0", "one 1", "one 2", "two 0", "two 1", "two 2"}) {
        // Adding 7, the length of "</Clip>", gives the offset just past the end tag; a prefix at
        // least this long holds the whole clip.
        at = text.find("</Clip>", text.find("value=\"" + name + "\"", at)) + 7;
        auto it = std::find_if(whole.begin(), whole.end(), [&](const SmpteClip& c) { return c.name == name; });
        ASSERT_NE(it, whole.end()) << name;
        ends.emplace_back(at, *it);
    }
    // Every prefix length from empty to the full text is tried, one byte at a time.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        std::vector<SmpteClip> got = avc::parse(std::string_view(text).substr(0, cut));
        // A prefix must never invent clips, so it can hold at most as many as the whole file.
        ASSERT_LE(got.size(), whole.size()) << cut;
        // Clips whose end tag lies beyond the cut may be missing, or may still appear with what
        // the prefix holds; only completed clips are required.
        for (const auto& [end, c] : ends)
            if (end <= cut) {
                ASSERT_NE(std::find(got.begin(), got.end(), c), got.end()) << c.name << " cut " << cut;
            }
    }
}

// ---- Reading files ----

TEST_F(Avc, ReadsFilesAndReportsUnreadableOnes) {
    // The temporary folder holds the test files, and the missing-file and folder cases are read
    // from it too.
    fixtures::TempDir dir("brellox-avc");
    // The name holds non-ASCII UTF-8 bytes, which must reach the clip name unchanged.
    ClipXml x = named("Caf\xc3\xa9");
    std::string text = one(x);

    write_bytes(dir.path / "plain.avc", text);
    // The same text behind a byte-order mark must read exactly like the plain file.
    write_bytes(dir.path / "bom.avc", "\xef\xbb\xbf" + text);
    // Latin-1 bytes in a name: replaced, the clip still read.
    ClipXml latin = named("Caf\xe9 \xff");
    write_bytes(dir.path / "latin1.avc", one(latin));
    // UTF-16: no element spelling matches, so nothing is found (and nothing fails).
    std::string utf16 = "\xff\xfe";
    // Each byte is followed by a zero byte, so the ASCII text turns into little-endian UTF-16
    // behind its byte-order mark.
    for (char ch : text) utf16 += std::string{ch, '\0'};
    write_bytes(dir.path / "utf16.avc", utf16);
    write_bytes(dir.path / "empty.avc", "");

    struct Case {
        const char* file;
        std::vector<std::string> names;
    } cases[] = {
        {"plain.avc", {"Caf\xc3\xa9"}},
        {"bom.avc", {"Caf\xc3\xa9"}},
        {"latin1.avc", {"Caf\xef\xbf\xbd \xef\xbf\xbd"}},
        {"utf16.avc", {}},
        {"empty.avc", {}},
    };
    // Every one of these files must read without error; only the names of the clips found are
    // compared.
    for (const Case& c : cases) {
        auto r = avc::read(dir.path / c.file);
        ASSERT_TRUE(r.ok()) << c.file << ": " << r.error();
        std::vector<std::string> names;
        for (const SmpteClip& s : *r) names.push_back(s.name);
        EXPECT_EQ(names, c.names) << c.file;
    }

    // An error text is the translated "Cannot read" prefix, the path, and the system message with
    // its error number.
    auto missing = avc::read(dir.path / "missing.avc");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "Cannot read " + (dir.path / "missing.avc").string() + ": No such file or directory (os error 2)");
    // Reading a folder fails too, with the system's message for a folder.
    auto folder = avc::read(dir.path);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Cannot read " + dir.path.string() + ": Is a directory (os error 21)");
    // In the other language the prefix and the separator change, while the system message stays as
    // the system gives it.
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(avc::read(dir.path / "missing.avc").error(),
              "讀不到 " + (dir.path / "missing.avc").string() + "：No such file or directory (os error 2)");
    // The fixed fallback name follows the language too.
    const auto unnamed = avc::parse(one(ClipXml{}));
    // A clip without a name or file gets the fixed fallback name, which is translated with the
    // rest.
    ASSERT_EQ(unnamed.size(), 1u);
    EXPECT_EQ(unnamed[0].name, "（無名稱）");
}

// A composition written by hand: two decks of a two-song show, one free clip, one on SMPTE 2.
TEST_F(Avc, ReadsTheHandWrittenShow) {
    // The file is found through the source tree, so the test does not depend on where it is run
    // from.
    auto r = avc::read(std::filesystem::path(BRELLOX_SOURCE_DIR) / "tests" / "data" / "two-songs.avc");
    ASSERT_TRUE(r.ok()) << r.error();
    // The expectation covers quotes, angle brackets and a dash in names, a clip on input 2, and a
    // second deck.
    std::vector<SmpteClip> want = {
        clip(1, 1, 1, 1, 10000, 190000, "Song A – drums"),
        clip(1, 2, 1, 1, 10000, 70000, "Song A \"intro\""),
        clip(1, 3, 1, 2, 10010, 190010, "lyrics A"),
        clip(1, 1, 2, 1, 190000, 250000, "Song A <outro>"),
        clip(1, 2, 2, 1, 195000, 240000, "outro loop"),
        clip(2, 1, 1, 1, 300000, 480000, "Song B"),
    };
    // The whole list is compared, so order and every field must match.
    EXPECT_EQ(*r, want);
}

// The folder is built under a temporary home; `guess_path` must find only a regular file named
// after the show plus ".avc" directly inside the compositions folder.
TEST_F(Avc, GuessPathLooksInTheCompositionsFolderOnly) {
    fixtures::TempDir home("brellox-avc-home");
    std::filesystem::path folder = home.path / "Documents" / "Resolume Arena" / "Compositions";
    // A folder whose name ends in ".avc" must not be taken for a composition.
    std::filesystem::create_directories(folder / "Sub.avc");
    write_bytes(folder / "Show A.avc", "x");
    write_bytes(home.path / "Documents" / "Resolume Arena" / "Outside.avc", "x");
    // A file named only ".avc" is what an empty show name maps to.
    write_bytes(folder / ".avc", "x");

    // HOME is saved so it can be restored at the end; an unset HOME stays unset.
    const char* old_home = std::getenv("HOME");
    std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.path.c_str(), 1);
    EXPECT_EQ(avc::guess_path("Show A"), folder / "Show A.avc");
    // An empty name gives the ".avc" file, not the folder itself.
    EXPECT_EQ(avc::guess_path(""), folder / ".avc");
    EXPECT_EQ(avc::guess_path("Show B"), std::nullopt);
    EXPECT_EQ(avc::guess_path("Sub"), std::nullopt);  // a folder, not a file
    // A name is a file name: one that would lead out of the folder finds nothing.
    EXPECT_EQ(avc::guess_path("../Outside"), std::nullopt);
    // A backslash counts as a separator too, so this name is refused even where backslash is an
    // ordinary file name character.
    EXPECT_EQ(avc::guess_path("..\\Outside"), std::nullopt);
    // The name holds a zero byte; it must find nothing rather than being cut at the zero and
    // matching "Show A".
    EXPECT_EQ(avc::guess_path(std::string("Show A\0x", 8)), std::nullopt);
    ::unsetenv("HOME");
    ::setenv("USERPROFILE", home.path.c_str(), 1);
    // With HOME unset, USERPROFILE is used as the home folder.
    EXPECT_EQ(avc::guess_path("Show A"), folder / "Show A.avc");
    ::unsetenv("USERPROFILE");
    // With neither variable set there is no home, so nothing is found.
    EXPECT_EQ(avc::guess_path("Show A"), std::nullopt);
    if (old_home) ::setenv("HOME", saved.c_str(), 1);
}

// ---- Random input ----

// Texts built from the spellings the scanner looks for, cut, repeated and mixed with stray bytes,
// plus byte-level damage to a real composition. Nothing may crash or hang, and what comes back
// stays within bounds of the input: at most one clip per clip tag, names no longer than the text
// they came from, valid numbers, sorted.
TEST_F(Avc, RandomInputNeverBreaksTheReader) {
    // Pieces of the spellings the scanner looks for, plus numbers at their limits, entities, a
    // path, multi-byte and invalid bytes.
    const std::string_view pieces[] = {
        "<Deck ", "deckIndex=\"", "<Deck deckIndex=\"0\">", "</Deck>", "<Clip ", "<Clip layerIndex=\"0\" columnIndex=\"",
        "</Clip>", "layerIndex=\"", "columnIndex=\"", "\"", ">", "/>", "<", " ", "0", "1", "4294967295", "+", "-",
        "<ParamChoice name=\"TransportType\" value=\"", "2", "3", "<PhaseSourceSMPTE", "<Param name=\"Offset\" value=\"",
        "<ValueRange name=\"minMax\" min=\"0\" max=\"", "<ValueRange name=\"startStop\" min=\"", " max=\"", "nan",
        "inf", "1e308", "-0", "<Param name=\"Name\" value=\"", "&amp;", "&lt;", "&", "<VideoFile value=\"", "/a/b.mov",
        "..", "\xe6\x97\xa5", "\xff", "\xc3", "\n",
    };
    // A real composition of two decks of four clips each, the starting point for the byte-damage
    // rounds.
    std::string sample;
    for (int i = 0; i < 4; ++i) {
        ClipXml x = named("n&amp;" + std::to_string(i));
        x.column = std::to_string(i % 2);
        x.start_stop = std::pair<std::string, std::string>{"1", "9"};
        x.file = "/m/" + std::to_string(i) + ".mov";
        x.padding = i == 2;
        sample += x.xml();
    }
    sample = avc_gen::composition(avc_gen::deck_xml("0", sample) + avc_gen::deck_xml("1", sample));

    // A fixed seed, so every run sees the same inputs and a failure can be reproduced.
    std::mt19937_64 rng(20240519);
    // A modulo reduction, which is enough for spreading cases and needs `n` above zero.
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Timing the whole loop catches hangs that would not crash.
    auto started = std::chrono::steady_clock::now();
    size_t total_clips = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Even rounds build text from up to 199 pieces, with about one in ten steps adding a
        // random byte instead.
        if (round % 2 == 0) {
            size_t n = below(200);
            for (size_t i = 0; i < n; ++i) {
                if (below(10) == 0)
                    text += static_cast<char>(rng());
                else
                    text += pieces[below(std::size(pieces))];
            }
        } else {
            // Odd rounds apply one to eight damages to the sample: change a byte, erase up to 39
            // bytes, insert a piece, or insert a copy of up to 299 bytes of the text itself.
            text = sample;
            // The loop stops once erasing has emptied the text, since `below(0)` would divide by
            // zero.
            for (size_t k = 0, n = 1 + below(8); k < n && !text.empty(); ++k) {
                size_t at = below(text.size());
                switch (below(4)) {
                case 0: text[at] = static_cast<char>(rng()); break;
                case 1: text.erase(at, below(40)); break;
                case 2: text.insert(at, pieces[below(std::size(pieces))]); break;
                default: text.insert(at, text.substr(below(text.size()), below(300))); break;
                }
            }
        }
        // The text is made valid UTF-8 first, so the name check below tests what `parse` does with
        // its input rather than invalid bytes passed through.
        std::string lossy = json::to_utf8_lossy(text);
        std::vector<SmpteClip> got = avc::parse(lossy);

        size_t tags = 0;
        // A clip needs attributes, and a bare `<Clip>` gives none, so counting the tags written as
        // "<Clip " bounds the number of clips.
        for (size_t p = lossy.find("<Clip "); p != std::string::npos; p = lossy.find("<Clip ", p + 1)) ++tags;
        ASSERT_LE(got.size(), tags) << lossy;
        size_t name_bytes = 0;
        for (const SmpteClip& c : got) {
            // Deck, layer and column numbers start at 1 and the input is 1 or 2, whatever the text
            // held.
            ASSERT_GE(c.deck, 1u);
            ASSERT_GE(c.layer, 1u);
            ASSERT_GE(c.column, 1u);
            ASSERT_TRUE(c.input == 1 || c.input == 2);
            ASSERT_TRUE(json::valid_utf8(c.name));
            // Names of nine bytes or fewer are left out of the sum, because the nine-byte fallback
            // name is not taken from the text and could otherwise push the sum past its length.
            name_bytes += c.name.size() > 9 ? c.name.size() : 0;  // "(no name)" comes from nowhere
        }
        // Every counted name comes from a different clip element of the text, so together they can
        // be no longer than the text.
        ASSERT_LE(name_bytes, lossy.size());
        // The order must be by deck, then column, then layer, the same key as in the sort test.
        ASSERT_TRUE(std::is_sorted(got.begin(), got.end(), [](const SmpteClip& a, const SmpteClip& b) {
            return std::tie(a.deck, a.column, a.layer) < std::tie(b.deck, b.column, b.layer);
        }));
        total_clips += got.size();
    }
    // Checks that the damage still leaves plenty of clips, so the bounds above are tested on real
    // output.
    EXPECT_GT(total_clips, 1000u);  // the damage left plenty to read
    // A generous limit meant to catch runaway scans, not to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// ---- Planner ----

TEST_F(Avc, PlanRules) {
    // Clips in deck 1 lasting 5000 ms, named after their layer and column so planned clip cues can
    // be matched by label.
    auto c = [](uint32_t layer, uint32_t column, double start, uint8_t input = 1) {
        return clip(1, layer, column, input, start, start + 5000, "L" + std::to_string(layer) + "C" + std::to_string(column));
    };
    // A column cue has layer 0, its label is "Column N (whole)", and it takes the input of the
    // clips it covers.
    auto col = [](uint32_t column, double t, uint8_t input = 1) {
        return Planned{"Column " + std::to_string(column) + " (whole)", t, 0, column, PlanKind::Column, input};
    };
    // A clip cue carries the clip's own name, layer, column and input.
    auto cl = [](uint32_t layer, uint32_t column, double t, uint8_t input = 1) {
        return Planned{"L" + std::to_string(layer) + "C" + std::to_string(column), t, layer, column, PlanKind::Clip, input};
    };
    // Only ticked columns are planned. Clips in the smallest ticked column become one column cue
    // when the whole-column option is on, all share one input, and their starts lie less than one
    // frame apart. At 30 fps a frame is about 33.3 ms, so 20 ms apart merges and 40 ms does not;
    // at 25 fps a frame is exactly 40 ms, which is already too far. With fps 0 treated as 1 the
    // frame is 1000 ms, so 900 ms merges. Other ticked columns give clip cues only. Cues sort by
    // time, a column cue before clips, clips by layer, -0 before +0 and NaN last.
    struct Case {
        const char* what;
        std::vector<SmpteClip> clips;
        std::vector<uint32_t> ticked;
        avc::PlanOptions opts;
        std::vector<Planned> want;
    } cases[] = {
        {"nothing ticked", {c(1, 1, 0)}, {}, {30, true}, {}},
        {"ticked columns without clips", {c(1, 1, 0)}, {2, 3}, {30, true}, {}},
        {"layers within one frame: one column cue", {c(1, 1, 10000), c(2, 1, 10020)}, {1}, {30, true},
         {col(1, 10000)}},
        {"layers a frame or more apart: one cue each", {c(1, 1, 10000), c(2, 1, 10040)}, {1}, {30, true},
         {cl(1, 1, 10000), cl(2, 1, 10040)}},
        {"exactly one frame apart is too far", {c(1, 1, 10000), c(2, 1, 10040)}, {1}, {25, true},
         {cl(1, 1, 10000), cl(2, 1, 10040)}},
        {"fps 0 counts as 1", {c(1, 1, 10000), c(2, 1, 10900)}, {1}, {0, true}, {col(1, 10000)}},
        {"the column cue takes the earliest start", {c(1, 1, 10020), c(2, 1, 10000)}, {1}, {30, true},
         {col(1, 10000)}},
        {"mixed inputs: no column cue", {c(1, 1, 10000, 2), c(2, 1, 10000, 1)}, {1}, {30, true},
         {cl(1, 1, 10000, 2), cl(2, 1, 10000, 1)}},
        {"shared SMPTE 2 input", {c(1, 1, 10000, 2), c(2, 1, 10000, 2)}, {1}, {30, true}, {col(1, 10000, 2)}},
        {"whole column off", {c(1, 1, 10000), c(2, 1, 10000)}, {1}, {30, false}, {cl(1, 1, 10000), cl(2, 1, 10000)}},
        {"later columns hand over layer by layer",
         {c(1, 1, 0), c(2, 1, 0), c(1, 2, 60000), c(2, 2, 60000), c(1, 3, 1)}, {2, 1}, {25, true},
         {col(1, 0), cl(1, 2, 60000), cl(2, 2, 60000)}},
        {"ticks in any order, repeated", {c(1, 3, 30), c(1, 1, 10), c(1, 2, 20)}, {3, 1, 3, 1}, {25, false},
         {cl(1, 1, 10), cl(1, 3, 30)}},
        {"first column is the smallest ticked, not the earliest", {c(1, 2, 0), c(1, 5, 0), c(2, 5, 900)}, {5, 2},
         {25, true}, {col(2, 0), cl(1, 5, 0), cl(2, 5, 900)}},
        {"column cue before a clip cue at the same time; clips by layer",
         {c(3, 2, 500), c(1, 1, 500), c(2, 2, 500), c(1, 2, 500)}, {1, 2}, {25, true},
         {col(1, 500), cl(1, 2, 500), cl(2, 2, 500), cl(3, 2, 500)}},
        {"-0 before +0, not-a-number last",
         {c(1, 2, NaN), c(2, 2, 0.0), c(3, 2, -0.0), c(4, 2, -1)}, {2}, {25, false},
         {cl(4, 2, -1), cl(3, 2, -0.0), cl(2, 2, 0.0), cl(1, 2, NaN)}},
        {"a not-a-number start spoils the column cue", {c(1, 1, 0), c(2, 1, NaN)}, {1}, {25, true},
         {cl(1, 1, 0), cl(2, 1, NaN)}},
    };
    // A size mismatch stops the case, so the field checks below never read past either list.
    for (const Case& k : cases) {
        std::vector<Planned> got = avc::plan(k.clips, k.ticked, k.opts);
        ASSERT_EQ(got.size(), k.want.size()) << k.what;
        for (size_t i = 0; i < got.size(); ++i) {
            const Planned &g = got[i], &w = k.want[i];
            // Times are matched by sign bit as well as value because -0.0 == 0.0, and NaN is
            // matched by `isnan` because NaN never equals itself.
            bool same_time = std::isnan(w.time_ms) ? std::isnan(g.time_ms)
                                                   : g.time_ms == w.time_ms && std::signbit(g.time_ms) == std::signbit(w.time_ms);
            EXPECT_TRUE(same_time && g.label == w.label && g.layer == w.layer && g.column == w.column &&
                        g.kind == w.kind && g.input == w.input)
                << k.what << " #" << i << ": " << g.label << " at " << g.time_ms;
        }
    }
}

TEST_F(Avc, TimecodeText) {
    struct Case {
        double ms;
        uint32_t fps;
        const char* want;
    } cases[] = {
        {0, 25, "00:00:00:00"},
        {(3600 + 120 + 3.5) * 1000, 25, "01:02:03:12"},
        {25.0 * 3600 * 1000, 25, "25:00:00:00"},
        {1000.0 / 30, 30, "00:00:00:01"},  // the tenth of a frame absorbs rounding
        {1000.0 / 30 * 29, 30, "00:00:00:29"},
        {35.9, 25, "00:00:00:00"},
        {36.1, 25, "00:00:00:01"},  // within a tenth of a frame of frame 1
        {59800, 0, "00:00:59:00"},
        {-40, 25, "00:00:00:00"},
        {NaN, 25, "00:00:00:00"},
        {Inf, 1, "5124095576030431:00:15:00"},  // saturated frame count
    };
    // Both the time and the rate are printed on failure, since the same time reads differently at
    // each rate.
    for (const Case& c : cases) EXPECT_EQ(avc::timecode_text(c.ms, c.fps), c.want) << c.ms << " @" << c.fps;
}

TEST_F(Avc, BatchNumberAndColour) {
    // Builds one cue per number text, all other fields fresh.
    auto numbered = [](std::vector<std::string> nums) {
        std::vector<model::Cue> cues;
        for (auto& n : nums) cues.push_back(cue_with([&](model::Cue& c) { c.num = n; }));
        return cues;
    };
    // The next number is one more than the largest cue number that is a plain u32, after trimming
    // blanks and allowing a leading plus. Texts like "12a", "-20" or "4294967296" do not count,
    // and the default is 1. The result is 64-bit, so 4294967295 is followed by 4294967296.
    struct NumCase {
        std::vector<std::string> nums;
        uint64_t want;
    } nums[] = {
        {{}, 1},
        {{"", "intro"}, 1},
        {{"3", "12a", "7"}, 8},
        {{" 5\t", "+9", "-20"}, 10},
        {{"0"}, 1},
        {{"4294967296", "2"}, 3},             // beyond 32 bits: not a number
        {{"4294967295"}, 4294967296ull},  // the next number needs 64 bits
    };
    for (const NumCase& c : nums) EXPECT_EQ(avc::first_cue_number(numbered(c.nums)), c.want);

    // Builds one cue per colour, all other fields fresh.
    auto coloured = [](std::vector<uint8_t> colours) {
        std::vector<model::Cue> cues;
        for (uint8_t k : colours) cues.push_back(cue_with([&](model::Cue& c) { c.color = k; }));
        return cues;
    };
    // The rows fit the smallest colour from 1 to 8 that no cue uses: {1, 2, 4} gives 3, and {8, 7,
    // 1, 2, 3, 4, 5} gives 6. Colours outside 1..8 are ignored, and when all eight are taken the
    // answer falls back to 1.
    struct ColourCase {
        std::vector<uint8_t> colours;
        uint8_t want;
    } colours[] = {
        {{}, 1}, {{1, 2, 4}, 3}, {{0, 9, 200}, 1}, {{2, 3}, 1}, {{1, 2, 3, 4, 5, 6, 7, 8}, 1}, {{8, 7, 1, 2, 3, 4, 5}, 6},
    };
    for (const ColourCase& c : colours) EXPECT_EQ(avc::batch_colour(coloured(c.colours)), c.want);
}

// Rows cover a fractional time, a negative time, NaN, a time far past the 64-bit range, and inputs
// 0 and 7, which are outside 1..2.
TEST_F(Avc, CuesFromPlan) {
    std::vector<Planned> plan = {
        {"Column 1 (whole)", 10000.9, 0, 1, PlanKind::Column, 2},
        {"Verse", 70000, 3, 2, PlanKind::Clip, 1},
        {"Odd lane", -5, 1, 2, PlanKind::Clip, 0},
        {"High lane", NaN, 2, 2, PlanKind::Clip, 7},
        {"Late", 1e30, 1, 9, PlanKind::Clip, 1},
    };
    // The arguments are the plan, the first number, the colour, the frame rate, the deck number,
    // the deck name, and the cues already listed.
    std::vector<model::Cue> got = avc::cues_from_plan(plan, 4294967295ull, 3, 25, 2, "Main", {});
    ASSERT_EQ(got.size(), 5u);
    // An id is "gen-" + whole milliseconds + kind + layer + column: 10000.9 truncates to 10000, -5
    // and NaN give 0, and 1e30 saturates at the largest u64. Numbers count up from 4294967295 in
    // 64 bits. A column cue's layer 0 becomes 1. Input 0 gives LTC 1 and input 7 gives LTC 2, so
    // the LTC field is always 1 or 2.
    struct Want {
        const char* id;
        const char* num;
        const char* time;
        model::Action action;
        uint32_t layer, column;
        uint8_t ltc;
    } want[] = {
        {"gen-10000-Column-0-1", "4294967295", "00:00:10:00", model::Action::Column, 1, 1, 2},
        {"gen-70000-Clip-3-2", "4294967296", "00:01:10:00", model::Action::Clip, 3, 2, 1},
        {"gen-0-Clip-1-2", "4294967297", "00:00:00:00", model::Action::Clip, 1, 2, 1},
        {"gen-0-Clip-2-2", "4294967298", "00:00:00:00", model::Action::Clip, 2, 2, 2},
        {"gen-18446744073709551615-Clip-1-9", "4294967299", "204963823041217:14:24:15", model::Action::Clip, 1, 9, 1},
    };
    // Label, deck, deck name and colour are the same for every row, so they are checked against
    // the plan and the arguments instead of the table.
    for (size_t i = 0; i < got.size(); ++i) {
        const model::Cue& c = got[i];
        EXPECT_EQ(c.id, want[i].id);
        EXPECT_EQ(c.num, want[i].num);
        EXPECT_EQ(c.time, want[i].time);
        EXPECT_EQ(c.action, want[i].action);
        EXPECT_EQ(c.layer, want[i].layer);
        EXPECT_EQ(c.column, want[i].column);
        EXPECT_EQ(c.ltc, want[i].ltc);
        EXPECT_EQ(c.label, plan[i].label);
        EXPECT_EQ(c.deck, 2u);
        EXPECT_EQ(c.deckName, "Main");
        EXPECT_EQ(c.color, 3);
        // Everything else as a fresh cue has it.
        model::Cue rest = c;
        model::Cue fresh;
        rest.id = rest.num = rest.deckName = rest.label = "";
        rest.time = fresh.time;
        rest.action = fresh.action;
        rest.deck = fresh.deck;
        rest.layer = fresh.layer;
        rest.column = fresh.column;
        rest.color = fresh.color;
        rest.ltc = fresh.ltc;
        EXPECT_EQ(rest, fresh) << i;
    }
}

// Two decks that plan the same layer and column at the same moment, or one slot planned twice,
// must not share an id: the end-time fill and the playing marks find cues by id.
TEST_F(Avc, GeneratedIdsStayUnique) {
    // Both entries give id "gen-5000-Clip-1-1", because 5000.5 truncates to 5000; the second copy
    // gets "-2".
    std::vector<Planned> plan = {{"A", 5000, 1, 1, PlanKind::Clip, 1}, {"B", 5000.5, 1, 1, PlanKind::Clip, 1}};
    std::vector<model::Cue> listed = avc::cues_from_plan(plan, 1, 1, 25, 1, "One", {});
    std::vector<std::string> ids;
    for (auto& c : listed) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"gen-5000-Clip-1-1", "gen-5000-Clip-1-1-2"}));

    // The listed cues now hold the plain id, "-2" and "-3", so the next two copies must take "-4"
    // and "-5".
    listed.push_back(cue_with([](model::Cue& c) { c.id = "gen-5000-Clip-1-1-3"; }));
    // Passing the listed cues makes their ids count as taken across the second call.
    std::vector<model::Cue> second = avc::cues_from_plan(plan, 3, 2, 25, 2, "Two", listed);
    ids.clear();
    for (auto& c : second) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"gen-5000-Clip-1-1-4", "gen-5000-Clip-1-1-5"}));

    // Many copies of one slot stay unique (and quick).
    std::vector<Planned> many(3000, Planned{"x", 0, 2, 2, PlanKind::Clip, 1});
    std::vector<model::Cue> cues = avc::cues_from_plan(many, 1, 1, 25, 1, "", {});
    std::set<std::string> unique;
    for (auto& c : cues) unique.insert(c.id);
    ASSERT_EQ(unique.size(), many.size());
    // The plain id counts as the first, so the 3000th copy carries "-3000".
    EXPECT_EQ(cues.back().id, "gen-0-Clip-2-2-3000");
}

TEST_F(Avc, LayerEndsAndAlreadyListed) {
    // Column 4 has three layers ending at 60000, 61000 and 62000.5 ms; column 5 has one clip on
    // layer 1 ending at 90000 ms.
    std::vector<SmpteClip> clips = {
        clip(1, 1, 4, 1, 0, 60000), clip(1, 2, 4, 1, 0, 61000), clip(1, 3, 4, 1, 0, 62000.5), clip(1, 1, 5, 1, 0, 90000),
    };
    // Every probe cue sits at ten seconds on deck as a fresh cue has it, so only action, layer and
    // column vary.
    auto cue = [](model::Action a, uint32_t layer, uint32_t column) {
        return cue_with([&](model::Cue& c) {
            c.time = "00:00:10:00";
            c.action = a;
            c.layer = layer;
            c.column = column;
        });
    };
    using E = std::vector<model::LayerEnd>;
    // A column cue gets the end of each layer in its column, as timecode at the given rate;
    // 62000.5 ms gives 00:01:02:00.
    EXPECT_EQ(avc::layer_ends_for_cue(clips, cue(model::Action::Column, 1, 4), 25),
              (E{{1, "00:01:00:00"}, {2, "00:01:01:00"}, {3, "00:01:02:00"}}));
    EXPECT_EQ(avc::layer_ends_for_cue(clips, cue(model::Action::Clip, 2, 4), 25), (E{{2, "00:01:01:00"}}));
    // Layer 0 on a clip cue is looked up as layer 1, so column 5's clip is found; at 30 fps 90000
    // ms is 00:01:30:00.
    EXPECT_EQ(avc::layer_ends_for_cue(clips, cue(model::Action::Clip, 0, 5), 30), (E{{1, "00:01:30:00"}}));
    // No clip on layer 4 of column 4 gives no ends.
    EXPECT_EQ(avc::layer_ends_for_cue(clips, cue(model::Action::Clip, 4, 4), 25), E{});

    // The listed clip cue carries another label and deck name, so the matches below show those
    // fields are ignored.
    std::vector<model::Cue> listed = {cue(model::Action::Clip, 2, 4), cue(model::Action::Column, 9, 6)};
    listed[0].label = "old label";
    listed[0].deckName = "Other";
    // A listed cue matches on action, deck, time and column, and also on layer for clip cues;
    // column cues match whatever their layer.
    struct Case {
        const char* what;
        model::Cue probe;
        bool want;
    } cases[] = {
        {"equal clip cue", cue(model::Action::Clip, 2, 4), true},
        {"other layer", cue(model::Action::Clip, 3, 4), false},
        {"other column", cue(model::Action::Clip, 2, 5), false},
        {"column cue ignores the layer", cue(model::Action::Column, 1, 6), true},
        {"other action", cue(model::Action::Column, 2, 4), false},
        {"other deck", [&] { auto c = cue(model::Action::Clip, 2, 4); c.deck = 2; return c; }(), false},
        {"other time", [&] { auto c = cue(model::Action::Clip, 2, 4); c.time = "00:00:10:01"; return c; }(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(avc::find_planned_cue(listed, c.probe), c.want) << c.what;
}

// The whole road: a save read, one deck planned and turned into cues.
TEST_F(Avc, PlansTheHandWrittenShow) {
    // The same file as the read test, so the plan below starts from the clips listed there.
    auto clips = avc::read(std::filesystem::path(BRELLOX_SOURCE_DIR) / "tests" / "data" / "two-songs.avc");
    ASSERT_TRUE(clips.ok());
    std::vector<SmpteClip> deck1;
    // Only deck 1 is planned; the deck 2 clip would otherwise join columns 1 and 2.
    std::copy_if(clips->begin(), clips->end(), std::back_inserter(deck1), [](auto& c) { return c.deck == 1; });
    // Columns 1 and 2 are ticked, and column 1 is the smallest, so it is the only one that could
    // become a column cue.
    std::vector<uint32_t> ticked = {1, 2};
    // Layer 3 of column 1 is on SMPTE 2, so column 1 cannot fire as one column.
    std::vector<Planned> plan = avc::plan(deck1, ticked, {25, true});
    // Numbering starts at 1 with colour 1 on deck 1, and nothing is listed yet, so every id is the
    // plain one.
    std::vector<model::Cue> cues = avc::cues_from_plan(plan, 1, 1, 25, 1, "Main", {});
    std::vector<std::string> got;
    // Number, time, id and LTC are joined into one line per cue so the whole list compares at
    // once.
    for (auto& c : cues) got.push_back(c.num + " " + c.time + " " + c.id + " LTC" + std::to_string(c.ltc));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "1 00:00:10:00 gen-10000-Clip-1-1 LTC1",
                       "2 00:00:10:00 gen-10000-Clip-2-1 LTC1",
                       "3 00:00:10:00 gen-10010-Clip-3-1 LTC2",
                       "4 00:03:10:00 gen-190000-Clip-1-2 LTC1",
                       "5 00:03:15:00 gen-195000-Clip-2-2 LTC1",
                   }));
}
