/*
 * Tests the json library end to end: writing trees in pretty and compact layouts, escaping strings
 * and formatting numbers, parsing with positioned error messages and a nesting limit, looking up
 * and building Values, and typed reading through In on the Text, Parsed and Captured routes. P and
 * parse_error wrap json::parse for the tests. Rec and read_rec drive every In reading primitive
 * from one callback. read_on runs read_rec on a chosen route and turns the result into "ok" or the
 * error text, so whole messages can be compared as strings. The last tests cross-check written
 * output against nlohmann::json and fuzz the parser and readers with mutated input.
 */
#include "json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <random>

using json::In;
using json::Route;
using json::Status;
using json::Value;

namespace {

// Parses text and records a non-fatal failure that carries the parser's message, then returns a
// null Value so the calling test keeps running.
Value P(std::string_view text) {
    auto r = json::parse(text);
    // error() is only called when parsing failed; on success the streamed message part is an empty
    // string.
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().text);
    return r.ok() ? *r : Value();
}

// Returns "(ok)" when the text parses, so a case that should fail shows up as a readable mismatch
// rather than as an empty message.
std::string parse_error(std::string_view text) {
    auto r = json::parse(text);
    return r.ok() ? "(ok)" : r.error().text;
}

// A small record exercising every reading primitive.
struct Rec {
    // read_rec resets the record to these defaults, so a key absent from the input leaves exactly
    // these values; tests check 7000, "n" and true after reading input that omits them.
    uint16_t port = 7000;
    std::string name = "n";
    // Holds the index of the matched name in KINDS; stays nullopt when the key is missing or its
    // value is JSON null.
    std::optional<size_t> kind;
    std::vector<uint32_t> list;
    float f = 0;
    int32_t i = 0;
    bool b = true;
};

// The position of a key here is the index k passed to read_rec's callback, the element position in
// array form, and the bit number in the required mask; for example 0b11 requires "port" (bit 0)
// and "name" (bit 1).
constexpr std::string_view REC_KEYS[] = {"port", "name", "kind", "list", "f", "i", "b"};
// The position of a name is the value stored in Rec::kind: "clip" gives 1 and "clear" gives 3, so
// "clear" must match exactly and not be taken for "clearlayer".
constexpr std::string_view KINDS[] = {"column", "clip", "clearlayer", "clear"};

// Resets r before reading so nothing from an earlier read survives, then lets in.record call the
// callback once per recognised key or array position with an In over that value. The required mask
// is passed through unchanged.
Status read_rec(In& in, Rec& r, uint64_t required = 0) {
    r = Rec{};
    // Each case hands the value to a single primitive, and that primitive's Status becomes the
    // result for the key; default covers index 6, "b".
    return in.record("Rec", REC_KEYS, [&](size_t k, In& v) -> Status {
        switch (k) {
            case 0: return v.u16(r.port);
            case 1: return v.string(r.name);
            // The variant accepts either a bare name ("clip") or a one-key object whose value is
            // null ({"clear": null}); JSON null leaves kind as nullopt.
            case 2: return v.optional(r.kind, [](In& e, size_t& out) { return e.variant(KINDS, out); });
            // The element callback runs once per element; a failing Status stops the list and
            // propagates, which is how [1, "x"] reports the error at "x".
            case 3: return v.list([&](In& e) {
                uint32_t x = 0;
                if (Status s = e.u32(x); !s) return s;
                r.list.push_back(x);
                return Status{};
            });
            case 4: return v.f32(r.f);
            case 5: return v.i32(r.i);
            default: return v.boolean(r.b);
        }
    }, required);
}

// The result of reading a Rec from `text` on `route` (for tree routes the text is parsed first).
std::string read_on(Route route, std::string_view text, Rec* out = nullptr, uint64_t required = 0) {
    Rec r;
    Status s;
    // The Text route reads straight from the text; the tree routes parse first and then read the
    // Value with In constructed for the given route.
    if (route == Route::Text) {
        s = json::read_text(text, [&](In& in) { return read_rec(in, r, required); });
    } else {
        auto v = json::parse(text);
        // The "parse: " prefix separates a syntax failure from a reading failure in the expected
        // messages.
        if (!v) return "parse: " + v.error().text;
        In in(*v, route);
        s = read_rec(in, r, required);
    }
    // The record is copied out even when reading failed, so callers see whatever was read before
    // the error.
    if (out) *out = r;
    return s.ok() ? "ok" : s.error().text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

TEST(JsonWrite, PrettyAndCompactLayouts) {
    // set keeps keys in insertion order, so both layouts print label, ends, none, empty in that
    // order.
    Value end = Value::object();
    end.set("layer", 2);
    end.set("time", "00:00:00:00");
    Value cue = Value::object();
    cue.set("label", "x");
    cue.set("ends", Value(json::Array{end}));
    cue.set("none", Value::array());
    cue.set("empty", Value::object());
    Value list(json::Array{cue});

    // Pretty output indents two spaces per level, puts empty containers inline as [] and {}, and
    // ends with no trailing newline.
    EXPECT_EQ(json::write_pretty(list),
              "[\n"
              "  {\n"
              "    \"label\": \"x\",\n"
              "    \"ends\": [\n"
              "      {\n"
              "        \"layer\": 2,\n"
              "        \"time\": \"00:00:00:00\"\n"
              "      }\n"
              "    ],\n"
              "    \"none\": [],\n"
              "    \"empty\": {}\n"
              "  }\n"
              "]");
    EXPECT_EQ(json::write_compact(end), R"({"layer":2,"time":"00:00:00:00"})");
    EXPECT_EQ(json::write_compact(list),
              R"([{"label":"x","ends":[{"layer":2,"time":"00:00:00:00"}],"none":[],"empty":{}}])");
    // Scalars and empty containers print on one line even in the pretty layout.
    EXPECT_EQ(json::write_pretty(Value::array()), "[]");
    EXPECT_EQ(json::write_pretty(Value(5)), "5");
    EXPECT_EQ(json::write_pretty(Value()), "null");
}

// Each case checks the writer's text and then parses it back; the result must equal to_utf8_lossy
// of the input, so invalid bytes round-trip as replacement characters.
TEST(JsonWrite, StringEscapes) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00", 1), R"("\u0000")"},
        {"\x01", R"("\u0001")"},
        {"\x1b", R"("\u001b")"},
        {"\x1f", R"("\u001f")"},
        {"/\x7f", "\"/\x7f\""},
        {"Tab\there \"q\" \xc3\xa9 \xe4\xb8\xad", "\"Tab\\there \\\"q\\\" \xc3\xa9 \xe4\xb8\xad\""},
        {"\xf0\x9f\x8e\xac", "\"\xf0\x9f\x8e\xac\""},
        // Not UTF-8: the bad bytes become U+FFFD, so the text stays readable.
        {"a\xff" "b\xe4\xb8", "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::write_compact(Value(c.in)), c.out);
        auto back = json::parse(c.out);
        ASSERT_TRUE(back.ok()) << c.out;
        ASSERT_NE(back->as_string(), nullptr) << c.out;
        EXPECT_EQ(*back->as_string(), json::to_utf8_lossy(c.in));
    }
}

// The last case turns three bytes into three replacements, while the truncated sequence before it
// turns two bytes into one.
TEST(Utf8, LossyReplacesEachMaximalInvalidPart) {
    EXPECT_TRUE(json::valid_utf8("Tour 演出 ✓"));
    EXPECT_FALSE(json::valid_utf8("\xed\xa0\x80"));  // surrogate
    EXPECT_EQ(json::to_utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
    // A truncated three-byte sequence is one replacement; a stray continuation byte is another.
    EXPECT_EQ(json::to_utf8_lossy("\xe6\xbc" "x\x80"), "\xef\xbf\xbd" "x\xef\xbf\xbd");
    EXPECT_EQ(json::to_utf8_lossy("\xf0\x80\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

// format_f32 prints text that reads back to the same float, with ".0" or an exponent so the number
// stays a float; non-finite values print as null. The switch to exponent form depends on the
// value: 1e13f prints "1e+13" but 9999999e6f prints all its digits, and 1e-7f is an exponent while
// 0.000001f is not.
TEST(JsonWrite, Float32Table) {
    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {0.000001f, "0.000001"},
        {1e13f, "1e+13"},
        {9999999e6f, "9999999000000.0"},
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {1.5f, "1.5"},
        {2.0f, "2.0"},
        {0.5f, "0.5"},
        {1.25f, "1.25"},
        {-2.5f, "-2.5"},
        {1500000.0f, "1500000.0"},
        {123456.79f, "123456.79"},
        {16777216.0f, "16777216.0"},
        {FLT_MAX, "3.4028235e+38"},
        {-FLT_MAX, "-3.4028235e+38"},
        {FLT_MIN, "1.1754944e-38"},
        {FLT_TRUE_MIN, "1e-45"},
        {INFINITY, "null"},
        {-INFINITY, "null"},
        {NAN, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::format_f32(c.v), c.text) << c.v;
        // null cannot read back as a float, so non-finite cases stop after the text check.
        if (!std::isfinite(c.v)) continue;
        // Reads back to the same 32-bit value.
        auto v = json::parse(c.text);
        ASSERT_TRUE(v.ok());
        // parse gives a double; narrowing it must restore the exact float, and the signbit check
        // keeps -0.0 from passing as 0.0.
        float back = static_cast<float>(*v->as_f64());
        EXPECT_EQ(back, c.v);
        EXPECT_EQ(std::signbit(back), std::signbit(c.v));
    }
}

TEST(JsonWrite, Float64AndIntegers) {
    // For doubles, 1e15 still prints plainly and 1e16 switches to exponent form; on the small side
    // 0.00001 is plain and 1e-6 uses an exponent.
    EXPECT_EQ(json::format_f64(1.0), "1.0");
    EXPECT_EQ(json::format_f64(0.1), "0.1");
    EXPECT_EQ(json::format_f64(1e15), "1000000000000000.0");
    EXPECT_EQ(json::format_f64(1e16), "1e+16");
    EXPECT_EQ(json::format_f64(0.00001), "0.00001");
    EXPECT_EQ(json::format_f64(0.000001), "1e-6");
    EXPECT_EQ(json::format_f64(1.8446744073709552e19), "1.8446744073709552e+19");
    EXPECT_EQ(json::format_f64(0.30000001192092896), "0.30000001192092896");

    // Integers print exactly across the whole u64 and i64 range, with no float rounding.
    EXPECT_EQ(json::write_compact(Value(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(json::write_compact(Value(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(json::write_compact(Value(-3)), "-3");
    EXPECT_EQ(json::write_compact(Value(0)), "0");
}

TEST(JsonWrite, PathMustBeUtf8) {
    // Passing true gives the pretty layout seen in the expected text below.
    json::Writer ok(true);
    ok.begin_array();
    ok.path("/a/\xc3\xa9.brlx");
    ok.end_array();
    // finish consumes the writer through an rvalue and returns either the text or an error.
    auto r = std::move(ok).finish();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "[\n  \"/a/\xc3\xa9.brlx\"\n]");

    json::Writer bad(false);
    bad.begin_array();
    // path() does not fail at once: writing continues, and finish reports the invalid bytes
    // instead of replacing them as string values are.
    bad.path("/a/\xff.brlx");
    bad.end_array();
    auto e = std::move(bad).finish();
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().text, "path contains invalid UTF-8 characters");
}

// ---------------------------------------------------------------------------------------------
// Parsing

TEST(JsonParse, SyntaxErrorsWithPositions) {
    // Positions are a 1-based line and a column of bytes consumed on that line, so column 0
    // appears for empty input and just after a newline. The column usually lands on the offending
    // byte ("[1,]" reports column 4 at ']'), but an out-of-range number is reported after its last
    // digit ("1e400" at column 5).
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\": 1,\n}", "trailing comma at line 2 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"True", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"[1] // c", "trailing characters at line 1 column 5"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"+1", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[\n  -1e309]", "number out of range at line 2 column 8"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"{\"a\":\n  [1,\n   2,,3]}", "expected value at line 3 column 6"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonParse, DepthLimit) {
    // Builds n opening brackets followed by n closing ones.
    auto nest = [](size_t n, char open, char close) { return std::string(n, open) + std::string(n, close); };
    EXPECT_TRUE(json::parse(nest(127, '[', ']')).ok());
    // 127 nested arrays pass and 128 fail at column 128, so the check trips as the 128th bracket
    // is opened.
    EXPECT_EQ(parse_error(nest(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
    std::string objs;
    for (int i = 0; i < 128; ++i) objs += "{\"a\":";
    // Each {"a": prefix is 5 bytes, so the 128th brace sits at 127 × 5 + 1 = 636.
    EXPECT_EQ(parse_error(objs), "recursion limit exceeded at line 1 column 636");
    // Far deeper input fails the same way without exhausting the stack.
    EXPECT_EQ(parse_error(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

// Non-negative integers become Uint and negative ones Int, while -0 and integers beyond u64 become
// Float. Underflow such as 1e-400 reads as 0.0 without error, unlike overflow.
TEST(JsonParse, Values) {
    Value v = P(R"( {"s": "a\"\\\/\b\f\n\r\t\u00e9\u4E2D\ud83c\udfac", "t": true, "f": false, "n": null,
                     "u": 18446744073709551615, "i": -9223372036854775808, "z": -0, "big": 18446744073709551616,
                     "x": 1.5e3, "tiny": 1e-400, "neg": -12, "arr": [1, [], {}]} )");
    ASSERT_NE(v["s"].as_string(), nullptr);
    EXPECT_EQ(*v["s"].as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xac");
    EXPECT_EQ(v["t"].as_bool(), true);
    EXPECT_EQ(v["f"].as_bool(), false);
    EXPECT_TRUE(v["n"].is_null());
    EXPECT_EQ(v["u"].as_u64(), UINT64_MAX);
    EXPECT_EQ(v["i"].as_i64(), INT64_MIN);
    EXPECT_EQ(v["z"].kind(), Value::Kind::Float);  // -0 is not an integer
    EXPECT_TRUE(std::signbit(*v["z"].as_f64()));
    EXPECT_EQ(v["big"].kind(), Value::Kind::Float);
    EXPECT_EQ(v["x"].as_f64(), 1500.0);
    // A float with an integral value does not convert to u64: 1500.0 still gives nullopt.
    EXPECT_EQ(v["x"].as_u64(), std::nullopt);
    EXPECT_EQ(v["tiny"].as_f64(), 0.0);
    EXPECT_EQ(v["neg"].kind(), Value::Kind::Int);
    EXPECT_EQ(v["neg"].as_u64(), std::nullopt);
    EXPECT_EQ(v["arr"].size(), 3u);
    // Indexing a missing key yields null instead of failing.
    EXPECT_TRUE(v["missing"].is_null());
    EXPECT_EQ(P("0.1").as_f64(), 0.1);
    EXPECT_EQ(P("2.2250738585072011e-308").as_f64(), 2.2250738585072011e-308);
    EXPECT_EQ(P("5").kind(), Value::Kind::Uint);
}

// By default duplicate keys collapse to the last value and keys are sorted by bytes, so "B" comes
// before "a". With keep_order every pair stays as written and find returns the last match, 3.
TEST(JsonParse, ObjectsKeepLastKeyInByteOrderOrAsWritten) {
    const char* text = R"({"b": 1, "a": 2, "b": 3, "B": 4})";
    EXPECT_EQ(json::write_compact(P(text)), R"({"B":4,"a":2,"b":3})");
    auto ordered = json::parse(text, {.keep_order = true});
    ASSERT_TRUE(ordered.ok());
    EXPECT_EQ(json::write_compact(*ordered), R"({"b":1,"a":2,"b":3,"B":4})");
    ASSERT_NE(ordered->find("b"), nullptr);
    EXPECT_EQ(ordered->find("b")->as_u64(), 3u);
}

TEST(JsonValue, LookupAndBuilding) {
    Value v = P(R"({"a": [10, {"b/c": {"~x": 7}}], "": 1})");
    // pointer follows JSON Pointer rules: ~1 stands for '/', ~0 for '~', "/" selects the empty
    // key, "" is the root itself, and an index with a leading zero or a path without a leading '/'
    // finds nothing.
    for (const char* found : {"/a/0", "/a/1/b~1c/~0x", "/"}) ASSERT_NE(v.pointer(found), nullptr) << found;
    EXPECT_EQ(v.pointer("/a/0")->as_u64(), 10u);
    EXPECT_EQ(v.pointer("/a/1/b~1c/~0x")->as_u64(), 7u);
    EXPECT_EQ(v.pointer("/")->as_u64(), 1u);
    EXPECT_EQ(v.pointer(""), &v);
    EXPECT_EQ(v.pointer("/a/01"), nullptr);
    EXPECT_EQ(v.pointer("/a/2"), nullptr);
    EXPECT_EQ(v.pointer("a"), nullptr);
    EXPECT_EQ(v["a"][1]["b/c"]["~x"].as_u64(), 7u);
    // Chained indexing through missing elements and keys stays null all the way down.
    EXPECT_TRUE(v["a"][5]["q"].is_null());

    // set on a null Value makes it an object; setting an existing key replaces its value in place,
    // so "k" keeps first position with value 2.
    Value o;
    o.set("k", 1);
    o.set("j", "x");
    o.set("k", 2);
    // set returns the stored value, so push appends to the new array inside the object.
    o.set("l", Value::array()).push(true);
    EXPECT_EQ(json::write_compact(o), R"({"k":2,"j":"x","l":[true]})");
    EXPECT_EQ(Value(-1).as_i64(), -1);
    // A non-negative signed integer is stored as Uint, the same as parsed input.
    EXPECT_EQ(Value(int64_t{5}).kind(), Value::Kind::Uint);
    EXPECT_EQ(Value(UINT64_MAX).as_i64(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Typed reading on the three routes

TEST(JsonIn, RecordsFromObjectsAndArrays) {
    // Each route must give the same record: unknown keys with nested values are skipped, array
    // form fills fields by position, and anything absent keeps its default.
    for (Route route : {Route::Text, Route::Parsed, Route::Captured}) {
        Rec r;
        ASSERT_EQ(read_on(route, R"({"port": 80, "zz": {"deep": [1, {"x": null}]}, "kind": "clip",
                                     "list": [1, 2], "f": 1e-45, "i": -3, "b": false})", &r), "ok");
        EXPECT_EQ(r.port, 80);
        EXPECT_EQ(r.name, "n");  // missing: default
        EXPECT_EQ(r.kind, 1u);
        EXPECT_EQ(r.list, (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(r.f, FLT_TRUE_MIN);
        EXPECT_EQ(r.i, -3);
        EXPECT_FALSE(r.b);

        // In array form position 2 (null) clears kind and position 4 is f, so 2 reads as 2.0f; the
        // missing i and b keep their defaults.
        ASSERT_EQ(read_on(route, R"([81, "x", null, [], 2])", &r), "ok");
        EXPECT_EQ(r.port, 81);
        EXPECT_EQ(r.name, "x");
        EXPECT_EQ(r.kind, std::nullopt);
        EXPECT_EQ(r.f, 2.0f);
        EXPECT_EQ(r.i, 0);  // missing at the end: default
        EXPECT_TRUE(r.b);

        ASSERT_EQ(read_on(route, R"({"kind": {"clear": null}})", &r), "ok");
        EXPECT_EQ(r.kind, 3u);
        ASSERT_EQ(read_on(route, "[]", &r), "ok");
        EXPECT_EQ(r.port, 7000);
    }
}

TEST(JsonIn, ErrorTextsOnEachRoute) {
    // Text-route messages end with a position; tree routes drop it unless on_parsed says
    // otherwise. For a wrongly shaped enum the text route gives a generic "expected value" while
    // tree routes name the type; duplicates are already collapsed by parsing, so tree routes
    // accept them; Captured accepts {"clip": {}} and reports overlong arrays differently from
    // Parsed.
    struct Case {
        const char* text;
        const char* on_text;
        const char* on_parsed;  // nullptr: same as on_text without the position
        const char* on_captured = nullptr;  // nullptr: same as on_parsed
    } cases[] = {
        {R"({"port": 70000})", "invalid value: integer `70000`, expected u16 at line 1 column 14", nullptr},
        {R"({"port": -1})", "invalid value: integer `-1`, expected u16 at line 1 column 11", nullptr},
        {R"({"port": 1.0})", "invalid type: floating point `1.0`, expected u16 at line 1 column 12", nullptr},
        {R"({"port": -0})", "invalid type: floating point `-0.0`, expected u16 at line 1 column 11", nullptr},
        {R"({"port": 1e20})", "invalid type: floating point `1e+20`, expected u16 at line 1 column 13", nullptr},
        {R"({"port": "80"})", "invalid type: string \"80\", expected u16 at line 1 column 13", nullptr},
        {R"({"port": null})", "invalid type: null, expected u16 at line 1 column 13", nullptr},
        {R"({"port": true})", "invalid type: boolean `true`, expected u16 at line 1 column 13", nullptr},
        {R"({"port": [1]})", "invalid type: sequence, expected u16 at line 1 column 9", nullptr},
        {R"({"port": {}})", "invalid type: map, expected u16 at line 1 column 9", nullptr},
        {R"({"i": 2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 16", nullptr},
        {R"({"i": -2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 17", nullptr},
        {R"({"name": 5})", "invalid type: integer `5`, expected a string at line 1 column 10", nullptr},
        {R"({"port": "a\nb\u0001\u00e9"})",
         "invalid type: string \"a\\nb\\u{1}\xc3\xa9\", expected u16 at line 1 column 27", nullptr},
        {R"({"b": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 7", nullptr},
        {R"({"list": {"a": 1}})", "invalid type: map, expected a sequence at line 1 column 9", nullptr},
        {R"({"list": [1, "x"]})", "invalid type: string \"x\", expected u32 at line 1 column 16", nullptr},
        {R"({"f": null})", "invalid type: null, expected f32 at line 1 column 10", nullptr},
        {R"({"f": "1"})", "invalid type: string \"1\", expected f32 at line 1 column 9", nullptr},
        {R"({"f": 1e39})", "invalid value: floating point `1e+39`, expected f32 at line 1 column 10", nullptr},
        {R"({"f": -3.5e38})", "invalid value: floating point `-3.5e+38`, expected f32 at line 1 column 13", nullptr},
        {"5", "invalid type: integer `5`, expected struct Rec at line 1 column 1", nullptr},
        {"\"r\"", "invalid type: string \"r\", expected struct Rec at line 1 column 3", nullptr},
        {"null", "invalid type: null, expected struct Rec at line 1 column 4", nullptr},
        {R"({"kind": "stop"})",
         "unknown variant `stop`, expected one of `column`, `clip`, `clearlayer`, `clear` at line 1 column 15",
         nullptr},
        {R"({"kind": {"stop": null}})",
         "unknown variant `stop`, expected one of `column`, `clip`, `clearlayer`, `clear` at line 1 column 16",
         nullptr},
        {R"({"kind": {"clip": 1}})", "invalid type: integer `1`, expected unit at line 1 column 19", nullptr},
        {R"({"kind": {"clip": {}}})", "invalid type: map, expected unit at line 1 column 18",
         "invalid type: map, expected unit", "ok"},
        {R"({"kind": 1})", "expected value at line 1 column 10", "invalid type: integer `1`, expected string or map"},
        {R"({"kind": true})", "expected value at line 1 column 10",
         "invalid type: boolean `true`, expected string or map"},
        {R"({"kind": ["clip"]})", "expected value at line 1 column 10",
         "invalid type: sequence, expected string or map"},
        {R"({"kind": {}})", "expected value at line 1 column 11",
         "invalid value: map, expected map with a single key"},
        {R"({"kind": {"clip": null, "clear": null}})", "expected value at line 1 column 22",
         "invalid value: map, expected map with a single key"},
        {R"({"port": 1, "port": 2})", "duplicate field `port` at line 1 column 18", "ok"},
        {R"([1, "x", null, [], 0, 0, true, 9])", "trailing characters at line 1 column 32",
         "invalid length 8, expected fewer elements in array", "invalid length 8, expected 7 elements in sequence"},
        {R"([1, "x", null, [], 0, 0, true,])", "trailing comma at line 1 column 31",
         "parse: trailing comma at line 1 column 31", "parse: trailing comma at line 1 column 31"},
        {R"({"port": 1,})", "trailing comma at line 1 column 12", "parse: trailing comma at line 1 column 12",
         "parse: trailing comma at line 1 column 12"},
        {R"({"port": 1} x)", "trailing characters at line 1 column 13",
         "parse: trailing characters at line 1 column 13", "parse: trailing characters at line 1 column 13"},
    };
    // rfind takes the last " at line ", which is the appended position, so a message containing
    // the phrase earlier is not cut short.
    auto strip_position = [](std::string s) {
        size_t at = s.rfind(" at line ");
        return at == std::string::npos ? s : s.substr(0, at);
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_on(Route::Text, c.text), c.on_text) << c.text;
        std::string parsed = c.on_parsed ? c.on_parsed : strip_position(c.on_text);
        EXPECT_EQ(read_on(Route::Parsed, c.text), parsed) << c.text;
        EXPECT_EQ(read_on(Route::Captured, c.text), c.on_captured ? c.on_captured : parsed) << c.text;
    }
}

// Parsing keeps the last duplicate, so the Parsed route reads port 2; the text route rejects only
// a repeated known key.
TEST(JsonIn, DuplicateKeysLastWinsOffTheTextRoute) {
    Rec r;
    EXPECT_EQ(read_on(Route::Parsed, R"({"port": 1, "port": 2})", &r), "ok");
    EXPECT_EQ(r.port, 2);
    // An unknown key may repeat on the text route too.
    EXPECT_EQ(read_on(Route::Text, R"({"x": 1, "x": 2, "port": 3})", &r), "ok");
    EXPECT_EQ(r.port, 3);
}

TEST(JsonIn, RequiredKeys) {
    // Bits 0 and 1 follow REC_KEYS order: port and name.
    const uint64_t port_and_name = 0b11;
    EXPECT_EQ(read_on(Route::Text, R"({"name": "a"})", nullptr, port_and_name),
              "missing field `port` at line 1 column 13");
    // Array form counts as missing a required field when it ends before that field's position; the
    // message cites all 7 fields.
    EXPECT_EQ(read_on(Route::Text, R"([1 ])", nullptr, port_and_name),
              "invalid length 1, expected struct Rec with 7 elements at line 1 column 4");
    EXPECT_EQ(read_on(Route::Parsed, R"({"b": true})", nullptr, port_and_name), "missing field `port`");
    EXPECT_EQ(read_on(Route::Captured, R"({"port": 1})", nullptr, port_and_name), "missing field `name`");
    EXPECT_EQ(read_on(Route::Parsed, R"([1])", nullptr, port_and_name),
              "invalid length 1, expected struct Rec with 7 elements");
    // An empty string still counts as present.
    EXPECT_EQ(read_on(Route::Parsed, R"({"port": 1, "name": ""})", nullptr, port_and_name), "ok");
}

// 126 arrays, the record, and the enum object make 128 levels. The error column is 126 brackets
// plus the 10 bytes of {"kind": {, giving 136.
TEST(JsonIn, DepthCountsRecordsListsAndEnums) {
    // 126 arrays around a record holding an enum object: 128 levels.
    std::string text = std::string(126, '[') + R"({"kind": {"clip": null}})" + std::string(126, ']');
    // The lambda receives itself as self because a lambda cannot name itself; each level reads one
    // list until depth reaches 0.
    auto nested = [](In& in, auto& self, int depth) -> Status {
        if (depth == 0) {
            Rec r;
            return read_rec(in, r);
        }
        return in.list([&](In& e) { return self(e, self, depth - 1); });
    };
    EXPECT_EQ(json::read_text(text, [&](In& in) { return nested(in, nested, 126); }).error().text,
              "recursion limit exceeded at line 1 column 136");
    // One array fewer gives 127 levels, which is within the limit.
    std::string ok = std::string(125, '[') + R"({"kind": {"clip": null}})" + std::string(125, ']');
    EXPECT_TRUE(json::read_text(ok, [&](In& in) { return nested(in, nested, 125); }).ok());
}

// ---------------------------------------------------------------------------------------------
// Cross-check and fuzzing

namespace {

// Depth above 4 limits the choice to cases 0–6, so no more containers are made and trees stay
// finite.
Value random_value(std::mt19937_64& rng, int depth) {
    auto pick = [&](uint64_t n) { return rng() % n; };
    static const char* pieces[] = {"a", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x8e\xac", "\"", "\\", "\n", "\x01",
                                   "\x1f", "/", "\x7f", " ", "key", "\t"};
    auto str = [&] {
        std::string s;
        for (uint64_t n = pick(6); n > 0; --n) s += pieces[pick(std::size(pieces))];
        return s;
    };
    switch (pick(depth > 4 ? 7 : 9)) {
        case 0: return Value();
        case 1: return Value(pick(2) == 0);
        // Shifting by a random amount spreads values over every magnitude, not just large ones.
        case 2: return Value(static_cast<uint64_t>(rng() >> pick(64)));
        // Shifting by at least 1 keeps the value at most 2^63 - 1, so negating and subtracting 1
        // gives a range of -1 down to INT64_MIN without overflow, and the result is always an Int.
        case 3: return Value(-static_cast<int64_t>(rng() >> (pick(63) + 1)) - 1);
        case 4: {
            double d;
            uint64_t bits = rng();
            std::memcpy(&d, &bits, sizeof d);
            // Random bits may be infinite or NaN, which the writer prints as null, so they are
            // replaced to keep the round trip exact.
            if (!std::isfinite(d)) d = 0.5;
            return Value(d);
        }
        // Values rounded through float with three decimals exercise short float formatting.
        case 5: return Value(static_cast<double>(static_cast<float>(pick(2000000)) / 1000.0f));
        case 6: return Value(str());
        case 7: {
            Value a = Value::array();
            for (uint64_t n = pick(5); n > 0; --n) a.push(random_value(rng, depth + 1));
            return a;
        }
        default: {
            Value o = Value::object();
            // Random keys may repeat; set then replaces the earlier value.
            for (uint64_t n = pick(5); n > 0; --n) o.set(str(), random_value(rng, depth + 1));
            return o;
        }
    }
}

// Compares our tree with nlohmann's reading of the same text.
void expect_same(const Value& v, const nlohmann::json& n, const std::string& where) {
    // Recurses over our tree, comparing each node with nlohmann's and building a path string for
    // failure messages.
    switch (v.kind()) {
        case Value::Kind::Null: EXPECT_TRUE(n.is_null()) << where; break;
        case Value::Kind::Bool: EXPECT_EQ(n, *v.as_bool()) << where; break;
        case Value::Kind::Uint:
            // A Uint of zero is also accepted when nlohmann holds it as a signed integer.
            ASSERT_TRUE(n.is_number_unsigned() || (n.is_number_integer() && *v.as_u64() == 0)) << where;
            EXPECT_EQ(n.get<uint64_t>(), *v.as_u64()) << where;
            break;
        case Value::Kind::Int:
            ASSERT_TRUE(n.is_number_integer()) << where;
            EXPECT_EQ(n.get<int64_t>(), *v.as_i64()) << where;
            break;
        case Value::Kind::Float:
            ASSERT_TRUE(n.is_number_float()) << where;
            // Exact equality: the written text must read back to the very same double.
            EXPECT_EQ(n.get<double>(), *v.as_f64()) << where;
            break;
        case Value::Kind::String: EXPECT_EQ(n.get<std::string>(), *v.as_string()) << where; break;
        case Value::Kind::Array:
            ASSERT_TRUE(n.is_array()) << where;
            ASSERT_EQ(n.size(), v.size()) << where;
            for (size_t i = 0; i < v.size(); ++i) expect_same(v[i], n[i], where + "/" + std::to_string(i));
            break;
        case Value::Kind::Object:
            ASSERT_TRUE(n.is_object()) << where;
            ASSERT_EQ(n.size(), v.size()) << where;
            // Keys are unique in a built object, so matching sizes plus finding every key proves
            // the key sets are equal.
            for (const auto& m : *v.as_object()) {
                ASSERT_TRUE(n.contains(m.key)) << where << "/" << m.key;
                expect_same(m.value, n[m.key], where + "/" + m.key);
            }
            break;
    }
}

}  // namespace

TEST(JsonCrossCheck, NlohmannReadsWhatWeWrite) {
    // A fixed seed makes every run produce the same 400 trees.
    std::mt19937_64 rng(20261216);
    for (int i = 0; i < 400; ++i) {
        Value v = random_value(rng, 0);
        for (bool pretty : {true, false}) {
            std::string text = pretty ? json::write_pretty(v) : json::write_compact(v);
            nlohmann::json n;
            ASSERT_NO_THROW(n = nlohmann::json::parse(text)) << text;
            expect_same(v, n, "");
            // Our reader gives back the same tree (keys in byte order).
            Value back = P(text);
            // Parsing sorts keys by bytes, so both sides are normalised the same way before
            // comparing compact text.
            EXPECT_EQ(json::write_compact(back), json::write_compact(P(json::write_compact(v))));
        }
    }
}

TEST(JsonFuzz, RandomInputNeverCrashes) {
    std::mt19937_64 rng(7);
    const std::string seeds[] = {
        R"({"port": 1, "name": "a\u00e9\ud83c\udfac", "kind": {"clip": null}, "list": [1, 2], "f": 1.5e-7})",
        R"([70000, "x", "stop", [1, -1], 1e39, -0, true, []])",
        "[[[[{\"a\":[{}]}]]]]",
    };
    // Includes structural characters, literal letters, whitespace, a control byte and non-UTF-8
    // bytes.
    const char alphabet[] = "{}[]\",:\\/-+.0123456789eEtrufalsn \n\t\x01\xc3\xa9\xff";
    for (int i = 0; i < 20000; ++i) {
        std::string s = seeds[rng() % std::size(seeds)];
        // Applies up to five edits, each an insert, an erase of 1–3 bytes, or a replacement.
        for (uint64_t n = rng() % 6; n > 0; --n) {
            // at can equal the size, which only insertion uses; erase and replacement skip it.
            size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 3) {
                // sizeof alphabet - 1 excludes the terminating NUL from the choices.
                case 0: s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
                case 1: if (at < s.size()) s.erase(at, 1 + rng() % 3); break;
                default: if (at < s.size()) s[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            }
        }
        // About one run in 50 is pure nesting of up to 299 brackets, to hit the depth limit.
        if (rng() % 50 == 0) s.assign(static_cast<size_t>(rng() % 300), static_cast<char>(rng() % 3 ? '[' : '{'));
        auto v = json::parse(s);
        if (v.ok()) {
            // Whatever we read, we write in a form we read back to the same tree.
            auto again = json::parse(json::write_pretty(*v));
            ASSERT_TRUE(again.ok()) << s;
            EXPECT_EQ(json::write_compact(*again), json::write_compact(*v)) << s;
        } else {
            // Every parse failure must carry a position.
            EXPECT_NE(v.error().text.find(" at line "), std::string::npos) << s;
        }
        // Every route must return either "ok" or a message, never an empty string and never a
        // crash.
        for (Route route : {Route::Text, Route::Parsed, Route::Captured}) {
            std::string r = read_on(route, s);
            EXPECT_FALSE(r.empty());
        }
    }
}
