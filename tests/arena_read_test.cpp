// Arena's composition document read four ways, and the live scan against a loopback Arena.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "arena.h"
#include "arena_fake.h"
#include "arena_scan.h"
#include "arena_web.h"
#include "i18n.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Switches the messages to English for one test's scope; the destructor sets Traditional Chinese
// back, the language other tests here restore as well.
struct English {
    English() { i18n::set_lang(i18n::Lang::En); }
    ~English() { i18n::set_lang(i18n::Lang::ZhHant); }
};

// Renders a deck result as "index[name]" entries joined by ", ", with "*" after a selected deck,
// or "error: " and the message. For example, decks Intro (selected) and Main give "1[Intro]*,
// 2[Main]", and an empty list gives "".
std::string decks_text(const arena::DecksResult& r) {
    if (!r) return "error: " + r.error();
    std::string out;
    for (const auto& d : r.value()) {
        if (!out.empty()) out += ", ";
        out += std::to_string(d.index) + "[" + d.name + "]" + (d.selected ? "*" : "");
    }
    return out;
}

}  // namespace

// ---- The readers ----

TEST(ArenaRead, DeckListTable) {
    English en;
    // The English error expected whenever "decks" is missing or is not an array, even when it is a
    // wrapped {"value": [...]} array.
    const std::string no_list = "error: Arena response has no deck list (decks)";
    struct Case {
        const char* body;
        std::string want;
    } cases[] = {
        {R"({"decks":[]})", ""},
        {R"({"decks":[{"name":{"value":"  Intro \t"},"selected":{"value":true}},{"name":"Main"}]})",
         "1[Intro]*, 2[Main]"},
        // A name that is not text is no name; elements that are not objects still take their place.
        {R"({"decks":[{"name":{"value":5}},7,null,{"name":{"value":"Last"},"selected":true}]})",
         "1[], 2[], 3[], 4[Last]*"},
        // Only a boolean marks a deck selected.
        {R"({"decks":[{"selected":{"value":"true"}},{"selected":1},{"selected":{"value":false}}]})", "1[], 2[], 3[]"},
        // An object without "value" is the parameter itself: not text.
        {R"({"decks":[{"name":{"id":1}}]})", "1[]"},
        // The deck list is taken directly, never unwrapped.
        {R"({"decks":{"value":[{"name":"A"}]}})", no_list},
        {R"({"decks":"A,B"})", no_list},
        {R"({"layers":[]})", no_list},
        {R"([{"decks":[]}])", no_list},
        {"null", no_list},
    };
    // The body is streamed into each failure so the row that broke can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(decks_text(arena::parse_decks(c.body)), c.want) << c.body;

    // A truncated body must fail with the fixed prefix followed by some text of the parser's own,
    // so the check only requires the error to be longer than the prefix.
    auto bad = arena::parse_decks("{\"decks\":[");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("Arena did not return JSON: ", 0), 0u) << bad.error();
    EXPECT_GT(bad.error().size(), std::string("Arena did not return JSON: ").size()) << "the parser's message";
    // The same missing-list error must also come out in Traditional Chinese; the English guard's
    // destructor sets that language again at the end anyway.
    i18n::set_lang(i18n::Lang::ZhHant);
    EXPECT_EQ(decks_text(arena::parse_decks("{}")), "error: Arena 的回應裡沒有 deck 清單（decks）");
}

// Slots and layers are numbered by their position in the arrays, counting elements that are not
// objects. This is why the clips below sit on layer 2, why the clip after "not a clip" is slot 3,
// and why "M" is on layer 4.
TEST(ArenaRead, ClipReadersTable) {
    // Layer 1 has no clip array, so the clips below are on layer 2; slot 2 is not an object.
    const std::string doc = R"({"layers":[{"name":"no clips"},{"clips":[
        {"name":{"value":"A"},"connected":{"value":"Connected"},"transporttype":{"value":"SMPTE 1"},
         "video":{"fileinfo":{"duration_ms":60000}}},
        "not a clip",
        {"name":"B","connected":"Connected & previewing","transporttype":"SMPTE 2",
         "video":{"fileinfo":{"duration_ms":{"value":5}}}},
        {"name":{"value":"C"},"connected":{"value":"Connected"},"transporttype":{"value":"SMPTE 3"}},
        {"name":{"value":"D"},"transporttype":{"value":"SMPTE 1"}},
        {"name":{"value":"E"},"connected":{"value":"Empty"},"transporttype":{"value":"SMPTE 1"}},
        {"name":{"value":"F"},"connected":{"value":"Connected"},"transporttype":{"value":"Timeline"}},
        {"name":{"value":"G"},"connected":{"value":"Disconnected"},"transporttype":{"value":"SMPTE 2"},
         "video":{"fileinfo":{"duration_ms":0}}},
        {"connected":{"value":"Connected"},"transporttype":{"value":"SMPTE 1"},"video":{"fileinfo":{"duration_ms":-3}}},
        {"name":{"value":1},"connected":{"value":"Connected"},"transporttype":{"value":"SMPTE 1"},
         "video":{"fileinfo":{"duration_ms":"60000"}}},
        {"name":{"value":"K"},"connected":{"value":7},"transporttype":{"value":"SMPTE 1"}},
        {"name":{"value":"L"},"connected":{"value":"Connected"},"transporttype":{"value":"SMPTE 2"},
         "video":{"fileinfo":{"duration_ms":1.5}}}
    ]}, 5, {"clips":[{"name":"M","connected":"Connected","transporttype":"SMPTE 1"}]}]})";

    using arena::LiveClip;
    using arena::LiveSmpte;
    // Expected: clips whose "connected" is text other than "Empty" and whose transport starts with
    // SMPTE, with any SMPTE number. D (no "connected"), E (Empty), F (Timeline) and K (connected
    // 7) drop out. Names that are missing or not text become "".
    EXPECT_EQ(arena::parse_live_smpte(doc), (std::vector<LiveClip>{{"A", 2, 1},
                                                                   {"B", 2, 3},
                                                                   {"C", 2, 4},
                                                                   {"G", 2, 8},
                                                                   {"", 2, 9},
                                                                   {"", 2, 10},
                                                                   {"L", 2, 12},
                                                                   {"M", 4, 1}}));
    // Expected: only SMPTE 1 and 2 clips, so C (SMPTE 3) drops out, and the last field is that
    // number. A file length counts only as a positive number placed directly under fileinfo, so
    // wrapped 5, 0, −3 and "60000" all give nullopt.
    EXPECT_EQ(arena::parse_live_clips(doc), (std::vector<LiveSmpte>{{60000.0, "A", 2, 1, 1},
                                                                    {std::nullopt, "B", 2, 3, 2},
                                                                    {std::nullopt, "G", 2, 8, 2},
                                                                    {std::nullopt, "", 2, 9, 1},
                                                                    {std::nullopt, "", 2, 10, 1},
                                                                    {1.5, "L", 2, 12, 2},
                                                                    {std::nullopt, "M", 4, 1, 1}}));
    // Each of these gives empty lists rather than an error: an empty or non-JSON body, an array
    // root, "layers" that is not an array or is wrapped, and layers that are not objects.
    for (const char* nothing : {"", "not json", "[]", "{\"layers\":{}}", "{\"layers\":[[],null,\"x\"]}",
                                "{\"layers\":{\"value\":[{\"clips\":[]}]}}"}) {
        EXPECT_TRUE(arena::parse_live_smpte(nothing).empty()) << nothing;
        EXPECT_TRUE(arena::parse_live_clips(nothing).empty()) << nothing;
    }
}

// One fetch yields the composition name, the decks (names trimmed, numbered from 1) and the live
// clips. The "Empty" clip is left out, so only Song on layer 1, slot 1 remains.
TEST(ArenaRead, CompositionInfoInOneRead) {
    English en;
    fake::Composition c;
    c.name = "Gala";
    c.decks = {{"Main", false}, {" Intro ", true}, {"", false}};
    c.layers = {{{{"Song", "Connected", "SMPTE 2", 1000.0}, {"Off", "Empty", "SMPTE 1", {}}}}};
    fake::WebServer web;
    ASSERT_TRUE(web.ok());
    web.set(c);
    auto got = arena::fetch_info("127.0.0.1", web.port());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->composition, "Gala");
    EXPECT_EQ(got->decks, (std::vector<arena::Deck>{{"Main", 1, false}, {"Intro", 2, true}, {"", 3, false}}));
    EXPECT_EQ(got->live, (std::vector<arena::LiveClip>{{"Song", 1, 1}}));

    // A plain or missing name; the readers' and the client's errors as they are.
    struct Case {
        std::string body;
        // The expected composition name when the fetch succeeds, otherwise the expected error
        // text, so one comparison covers both outcomes.
        std::string want;  // composition, or the error
    } cases[] = {
        {R"({"name":"Plain","decks":[]})", "Plain"},
        {R"({"name":{"value":3},"decks":[]})", ""},
        {R"({"decks":[]})", ""},
        {R"({"name":"x"})", "Arena response has no deck list (decks)"},
    };
    // The same server is reused and only its body is swapped, so each case is a fresh request
    // against new content.
    for (const auto& k : cases) {
        web.set_body(k.body);
        auto r = arena::fetch_info("127.0.0.1", web.port());
        EXPECT_EQ(r ? r->composition : r.error(), k.want) << k.body;
    }
    // A whole raw response replaces the normal 200 answer. The expected error is whatever
    // get_composition reports for it, so fetch_info must pass the client's error through
    // unchanged.
    web.set_raw("HTTP/1.1 503 Service Unavailable\r\n\r\n");
    auto refused = arena::fetch_info("127.0.0.1", web.port());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), arena::get_composition("127.0.0.1", web.port()).error);
}

// A composition as large as big shows get, read whole, and one cut off at the client's limit.
TEST(ArenaRead, HugeDocumentsWithinTheLimit) {
    // 40 decks with only the last one selected, and 60 layers of 400 clips. Each clip name is
    // padded with 120 dots so the document passes 8 MiB.
    English en;
    fake::Composition c;
    for (int d = 0; d < 40; ++d) c.decks.push_back({"Deck " + std::to_string(d + 1), d == 39});
    const size_t layers = 60, clips = 400;
    c.layers.resize(layers);
    for (size_t l = 0; l < layers; ++l)
        for (size_t k = 0; k < clips; ++k)
            c.layers[l].clips.push_back({"clip " + std::to_string(l) + "/" + std::to_string(k) + std::string(120, '.'),
                                         k % 3 ? "Empty" : "Connected", "SMPTE 1", 1000.0 + double(k)});
    std::string doc = fake::document(c);
    ASSERT_GT(doc.size(), 8u * 1024 * 1024);
    ASSERT_LT(doc.size(), arena::MAX_RESPONSE);

    fake::WebServer web;
    web.set_body(doc);
    auto got = arena::fetch_info("127.0.0.1", web.port());
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->decks.size(), 40u);
    EXPECT_TRUE(got->decks.back().selected);
    // Only clips with k % 3 == 0 are Connected: k = 0, 3, …, 399 gives (400 + 2) / 3 = 134 live
    // clips per layer, or 8040 in all.
    ASSERT_EQ(got->live.size(), layers * ((clips + 2) / 3));
    // Layers are numbered from 1, so the last live clip reports layer 60, not the index 59.
    EXPECT_EQ(got->live.back().layer, layers);

    // Past the limit the body is cut, and a cut document is not JSON.
    arena::Limits small;
    // A limit of half the document cuts the body partway through, and the reader must then report
    // it as non-JSON rather than return partial data.
    small.max_response = doc.size() / 2;
    auto cut = arena::fetch_info("127.0.0.1", web.port(), small);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().rfind("Arena did not return JSON: ", 0), 0u) << cut.error();
}

// ---- Measuring the scan's answers ----

namespace {

// Builds a query table holding the four addresses of each given clip and then feeds in the
// replies, as though they had arrived over OSC, for use by measure.
arena::QueryTable answered(std::vector<std::pair<std::string, double>> replies,
                           const std::vector<arena::LiveSmpte>& clips) {
    arena::QueryTable t;
    for (const auto& c : clips)
        for (auto& a : arena::query_addresses(c.layer, c.clip)) t.add(a);
    for (const auto& [a, v] : replies) t.answer(a, v);
    return t;
}

// The OSC address of one clip's transport-position parameter; for example, q(2, 1, "in") gives
// "/composition/layers/2/clips/1/transport/position/in".
std::string q(uint32_t layer, uint32_t clip, const char* tail) {
    return "/composition/layers/" + std::to_string(layer) + "/clips/" + std::to_string(clip) + "/transport/position/" +
           tail;
}

}  // namespace

TEST(ArenaScanMeasure, LengthsFromDurationOrFileAndSkips) {
    English en;
    // Milliseconds in a week (7 × 86400 × 1000). Duration replies are fractions of a week, so a
    // duration of d ms is sent as d / week.
    const double week = 604800000.0;
    std::vector<arena::LiveSmpte> clips = {
        {std::nullopt, "by duration", 1, 3, 1},   // duration reply
        {60000.0, "by file", 2, 1, 2},            // duration 0: file length × (out − in)
        {60000.0, "clamped", 3, 1, 1},            // in −0.5 counts as 0, out 1.7 as 1
        {std::nullopt, "no length", 1, 2, 1},     // duration 0 and no file length
        {60000.0, "no out", 1, 4, 1},             // out unanswered
        {std::nullopt, "  ", 2, 2, 2},            // blank name, in unanswered (0)
    };
    // Replies for "by duration": offset 1000, and duration 30000 / week, which is 30000 ms. Its
    // expected length is 30001 ms, so a length taken from the duration reply carries one extra
    // millisecond.
    auto table = answered({{q(1, 3, "behaviour/offset"), 1000},
                           {q(1, 3, "out"), 1},
                           {q(1, 3, "behaviour/duration"), 0.5 / week * 1000 * 60},  // 30 s
                           {q(2, 1, "behaviour/offset"), 5000},
                           {q(2, 1, "in"), 0.25},
                           {q(2, 1, "out"), 0.75},
                           {q(2, 1, "behaviour/duration"), 0},
                           {q(3, 1, "behaviour/offset"), 0},
                           {q(3, 1, "in"), -0.5},
                           {q(3, 1, "out"), 1.7},
                           {q(1, 2, "behaviour/offset"), 0},
                           {q(1, 2, "out"), 1},
                           {q(1, 2, "behaviour/duration"), 0},
                           {q(1, 4, "behaviour/offset"), 0},
                           {q(2, 2, "behaviour/offset"), 100},
                           {q(2, 2, "out"), 0.5},
                           {q(2, 2, "behaviour/duration"), 1.0 / week}},  // 1 ms + 1
                          clips);
    // The deck passed in (4) is stamped on every measured clip. Clips without a usable length or
    // an out reply are reported by name under skipped.
    arena::LiveScan s = arena::measure(clips, table, 4);
    EXPECT_EQ(s.deck, 4u);
    EXPECT_EQ(s.skipped, (std::vector<std::string>{"no length", "no out"}));
    ASSERT_EQ(s.clips.size(), 4u);
    // Sorted by (deck, column, layer): columns 1 (layers 2, 3), 2, 3.
    EXPECT_EQ(s.clips[0].name, "by file");
    // "by file": 60000 × (0.75 − 0.25) = 30000 ms of file, so it runs from offset 5000 to 35000.
    EXPECT_DOUBLE_EQ(s.clips[0].start_ms, 5000);
    EXPECT_DOUBLE_EQ(s.clips[0].end_ms, 35000);
    EXPECT_EQ(s.clips[0].input, 2);
    EXPECT_EQ(s.clips[1].name, "clamped");
    // "clamped": in −0.5 becomes 0 and out 1.7 becomes 1, so the clip spans the whole 60000 ms
    // file from offset 0.
    EXPECT_DOUBLE_EQ(s.clips[1].end_ms, 60000);
    // A blank name ("  ") is shown as "(no name)". Its 1 ms duration plus the extra millisecond
    // takes it from offset 100 to 102.
    EXPECT_EQ(s.clips[2].name, "(no name)");
    EXPECT_EQ(s.clips[2].column, 2u);
    EXPECT_EQ(s.clips[2].layer, 2u);
    EXPECT_NEAR(s.clips[2].end_ms, 102, 1e-6);
    EXPECT_EQ(s.clips[3].name, "by duration");
    EXPECT_NEAR(s.clips[3].end_ms - s.clips[3].start_ms, 30001, 1e-6);
    for (const auto& c : s.clips) EXPECT_EQ(c.deck, 4u);
}

// Only in and out accept a repeated last component ("out/out"). An address one level short, a
// doubled offset, NaN and infinity all leave their entries unanswered.
TEST(ArenaScanMeasure, RepliesWithAnExtraComponentAndUnknownOrBadNumbers) {
    arena::QueryTable t;
    for (auto& a : arena::query_addresses(1, 1)) t.add(a);
    t.answer(q(1, 1, "out/out"), 0.9);
    t.answer(q(1, 1, "in/in"), 0.1);
    t.answer(q(1, 1, "behaviour/offset/offset"), 7);  // only in and out take the extra component
    t.answer("/composition/layers/1/clips/1/transport/position", 3);
    t.answer(q(1, 1, "behaviour/duration"), std::nan(""));
    t.answer(q(1, 1, "behaviour/duration"), INFINITY);
    const auto* out = t.find(q(1, 1, "out"));
    const auto* in = t.find(q(1, 1, "in"));
    const auto* offset = t.find(q(1, 1, "behaviour/offset"));
    const auto* duration = t.find(q(1, 1, "behaviour/duration"));
    ASSERT_TRUE(out && in && offset && duration) << "a clip's four queries are in the table";
    EXPECT_DOUBLE_EQ(out->value, 0.9);
    EXPECT_DOUBLE_EQ(in->value, 0.1);
    EXPECT_FALSE(offset->answered);
    EXPECT_FALSE(duration->answered);
    t.answer(q(1, 1, "out"), 0.8);  // a later reply replaces the number
    EXPECT_DOUBLE_EQ(t.find(q(1, 1, "out"))->value, 0.8);
    // Out and in are answered but offset and duration are not, so the table has some answers but
    // not all of them.
    EXPECT_TRUE(t.any_answered());
    EXPECT_FALSE(t.all_answered());
}

// ---- The scan against the loopback Arena ----

namespace {

// reply is declared before osc, so it is initialised first and the fake already knows which port
// to answer on. scan_live later binds that same port to receive the replies.
struct Rig {
    English en;
    uint16_t reply = fake::free_udp_port();
    fake::WebServer web;
    fake::OscPort osc{reply};

    explicit Rig(fake::Composition c) { web.set(c); }
    arena::ScanResult scan() { return arena::scan_live("127.0.0.1", web.port(), osc.port(), reply); }
};

// Deck 2 (Main) is selected. Alpha (layer 1, slot 1) has a 60 s file and Beta (layer 1, slot 2)
// has none; both use SMPTE. Gamma (layer 2, slot 1) has a 10 s file.
fake::Composition two_clips() {
    fake::Composition c;
    c.decks = {{"Intro", false}, {"Main", true}};
    c.layers = {{{{"Alpha", "Connected", "SMPTE 1", 60000.0}, {"Beta", "Connected", "SMPTE 2", {}}}},
                {{{"Gamma", "Connected", "SMPTE 1", 10000.0}}}};
    return c;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// Alpha: duration 0, so it takes the file length 60000 × (1 − 0), placed at offset 2000, giving
// 2000 to 62000. Gamma: 10000 × (0.75 − 0.25) = 5000 at offset 4000, giving 9000, with its in and
// out replies sent under a doubled last component.
TEST(ArenaScan, AnsweredClipsOfTheSelectedDeck) {
    Rig r(two_clips());
    const double week = 604800000.0;
    r.osc.clip(1, 1, 2000, 0, 1, 0);  // duration 0: from the file, 60 s
    r.osc.clip(1, 2, 64000, 0, 1, 8000 / week);
    r.osc.clip(2, 1, 4000, 0.25, 0.75, 0);
    r.osc.answer(q(2, 1, "out"), {fake::Answer::Kind::ExtraComponent, 0.75});
    r.osc.answer(q(2, 1, "in"), {fake::Answer::Kind::ExtraComponent, 0.25});
    auto t0 = Clock::now();
    auto got = r.scan();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_LT(seconds(Clock::now() - t0), 1.0) << "every query answered: no waiting";
    EXPECT_EQ(got->deck, 2u);
    EXPECT_TRUE(got->skipped.empty());
    ASSERT_EQ(got->clips.size(), 3u);
    // Sorted by column and then by layer: Alpha and Gamma are both in slot 1 (layers 1 and 2), and
    // Beta, in slot 2, comes last.
    EXPECT_EQ(got->clips[0], (avc::SmpteClip{"Alpha", 2000, 62000, 2, 1, 1, 1}));
    EXPECT_EQ(got->clips[1], (avc::SmpteClip{"Gamma", 4000, 9000, 2, 2, 1, 1}));
    EXPECT_EQ(got->clips[2].name, "Beta");
    // Beta's length is 8000 ms from the duration reply plus the extra millisecond, within the
    // precision of the float the fake sends.
    EXPECT_NEAR(got->clips[2].end_ms - got->clips[2].start_ms, 8001, 0.5);  // a float's precision
    // Four queries per clip, each once, each with the one string argument "?".
    EXPECT_EQ(r.osc.queries(), 12u);
}

// A broken datagram arrives before every reply, and Beta's offset never gets an answer, so Beta is
// skipped. Gamma's out arrives 1.7 s late, after the second send, yet still counts: 3000 + 10000 ×
// 0.5 = 8000.
TEST(ArenaScan, LostGarbledAndLateReplies) {
    Rig r(two_clips());
    r.osc.send_garbage_first(true);  // a broken datagram before every reply
    r.osc.clip(1, 1, 1000, 0, 1, 0);
    r.osc.clip(1, 2, 0, 0, 1, 0);
    r.osc.answer(q(1, 2, "behaviour/offset"), {fake::Answer::Kind::Silent});  // Beta: lost
    r.osc.clip(2, 1, 3000, 0, 0.5, 0);
    r.osc.answer(q(2, 1, "out"), {fake::Answer::Kind::Late, 0.5, 1700ms});  // Gamma: after the resend
    auto t0 = Clock::now();
    auto got = r.scan();
    double took = seconds(Clock::now() - t0);
    ASSERT_TRUE(got.ok()) << got.error();
    // The lost query holds the scan until it gives up, so it takes about 2.5 s plus the web
    // request; the bounds 2.3 s and 4 s bracket that.
    EXPECT_GT(took, 2.3);
    EXPECT_LT(took, 4.0) << "bounded: 2.5 s of waiting and the web request";
    EXPECT_EQ(got->skipped, std::vector<std::string>{"Beta"});
    ASSERT_EQ(got->clips.size(), 2u);
    EXPECT_EQ(got->clips[0].name, "Alpha");
    EXPECT_EQ(got->clips[1].name, "Gamma");
    EXPECT_DOUBLE_EQ(got->clips[1].end_ms, 8000);
    // The unanswered queries went once more after 0.8 s; Gamma's late out counted both times.
    auto rec = r.osc.received();
    // Counts how often an address arrived as a query. Unanswered queries are sent twice, and ones
    // answered the first time only once.
    auto sent = [&](const std::string& a) { return std::count(rec.begin(), rec.end(), a + " ?"); };
    EXPECT_EQ(sent(q(1, 2, "behaviour/offset")), 2);
    EXPECT_EQ(sent(q(2, 1, "out")), 2);
    EXPECT_EQ(sent(q(1, 1, "out")), 1);
}

// Every query is answered only with a cut-off float, which counts as no answer at all. The scan
// waits out its full time and then fails with the setup hint, which names the reply port.
TEST(ArenaScan, GarbageOrSilenceOnlyIsNoAnswer) {
    Rig r(two_clips());
    for (uint32_t l : {1u, 2u})
        for (uint32_t k : {1u, 2u})
            for (auto& a : arena::query_addresses(l, k)) r.osc.answer(a, {fake::Answer::Kind::Garbage});
    auto t0 = Clock::now();
    auto got = r.scan();
    ASSERT_FALSE(got.ok());
    double took = seconds(Clock::now() - t0);
    EXPECT_GT(took, 2.4);
    EXPECT_LT(took, 4.0);
    EXPECT_EQ(got.error(), "Arena didn't answer the OSC queries. In Arena Preferences → OSC, enable Output and send it "
                           "to this computer, port " +
                               std::to_string(r.reply));
}

TEST(ArenaScan, FailuresBeforeAnyQuery) {
    English en;
    // No selected deck; no SMPTE clip (an empty scan of that deck, no OSC at all); the web error.
    {
        // Unselecting Main leaves no selected deck, and the scan fails before any query is sent.
        fake::Composition c = two_clips();
        c.decks[1].selected = false;
        Rig r(c);
        auto got = r.scan();
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "No deck is selected in Arena");
    }
    {
        fake::Composition c = two_clips();
        for (auto& l : c.layers)
            for (auto& k : l.clips) k.transport = "Timeline";
        Rig r(c);
        auto got = r.scan();
        ASSERT_TRUE(got.ok()) << got.error();
        // With every clip set to Timeline, nothing is queried. The result holds empty clip and
        // skipped lists and still names deck 2.
        EXPECT_EQ(*got, (arena::LiveScan{{}, {}, 2}));
        EXPECT_EQ(r.osc.queries(), 0u);
    }
    {
        Rig r(two_clips());
        // A non-200 status line is carried in the error as it was received.
        r.web.set_raw("HTTP/1.1 404 Not Found\r\n\r\n");
        auto got = r.scan();
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "Arena responded HTTP/1.1 404 Not Found");
    }
    // The reply port held by another program.
    {
        Rig r(two_clips());
        uint16_t taken = 0;
        // Another socket holds the reply port until the scan returns. The scan must fail with the
        // "in use" error before sending a single query.
        int holder = fake::bound_socket(SOCK_DGRAM, "127.0.0.1", 0, taken);
        ASSERT_GE(holder, 0);
        auto got = arena::scan_live("127.0.0.1", r.web.port(), r.osc.port(), taken);
        ::close(holder);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().rfind("Can't receive Arena's replies: port " + std::to_string(taken) +
                                        " is in use by another program (",
                                    0),
                  0u)
            << got.error();
        EXPECT_EQ(r.osc.queries(), 0u);
    }
}

// Arena at an IPv6 address: the queries must reach it; its replies come back over IPv4.
TEST(ArenaScan, ReachesArenaAtAnIpv6Address) {
    English en;
    uint16_t reply = fake::free_udp_port();
    fake::WebServer web("::1");
    fake::OscPort osc(reply, "::1");
    // Skips rather than fails on hosts where binding to the IPv6 loopback does not work.
    if (!web.ok() || !osc.ok()) GTEST_SKIP() << "no IPv6 loopback here";
    web.set(two_clips());
    osc.clip(1, 1, 0, 0, 1, 0);
    osc.clip(1, 2, 0, 0, 1, 0);
    osc.clip(2, 1, 0, 0, 1, 0);
    // The host is given with surrounding spaces, and the scan must still reach ::1. Beta is
    // answered but has duration 0 and no file length, so it is skipped while 12 queries still go
    // out.
    auto got = arena::scan_live(" ::1 ", web.port(), osc.port(), reply);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->clips.size(), 2u);
    EXPECT_EQ(got->skipped, std::vector<std::string>{"Beta"});  // no file length, duration 0
    EXPECT_EQ(osc.queries(), 12u);
}
