/*
 * Tests how signed update manifests are checked, how versions compare, and a few small updater
 * helpers. Manifests are built with the signing helpers: `Fields` renders the record's JSON, and
 * `KeyPair::sign` turns it into a base64url payload, a dot and a base64url signature. The table
 * test changes one thing at a time, either the text, the JSON or the key. It expects the exact
 * failure text, so it also pins the order in which the checks run. A seeded random loop then feeds
 * mangled and re-signed texts through `verify_manifest`. The last tests use `EnvVar` to set
 * environment variables and restore them afterwards.
 */
#include "updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "update_signing.h"

using signing::b64url;
using signing::Fields;
using signing::KeyPair;
using namespace std::string_literals;

namespace {

// 64 lowercase hex digits, the length the asset rules require.
const std::string GOOD_SHA = std::string(64, 'a');
const std::string MAC = signing::asset_json("BRELLOX-0.7.0.zip", 1000, GOOD_SHA);

// The group order L of Ed25519, little-endian.
constexpr unsigned char ORDER_L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// The identity point's encoding: a small-order point (y = 1).
signing::Bytes identity() {
    // 32 bytes, little-endian, with only the lowest byte set to 1 and the sign bit clear.
    signing::Bytes p(32, 0);
    p[0] = 1;
    return p;
}

// A payload made of JSON whose base64url length leaves `rest` characters in the last group of four.
std::string payload_with_rest(const std::string& json, size_t rest) {
    // A space goes in just before the last character, the closing brace, so the JSON stays valid
    // while growing one byte at a time. Unpadded base64 lengths go 2, 3, 4 for 1, 2, 3 bytes, so
    // `rest` must be 0, 2 or 3. A rest of 1 never comes up and would loop forever.
    std::string j = json;
    while (b64url(j).size() % 4 != rest) j.insert(j.size() - 1, " ");
    return b64url(j);
}

// Appends `=` until the length is a multiple of 4: "==" after a rest of 2, "=" after a rest of 3.
std::string pad(std::string payload) {
    while (payload.size() % 4) payload += "=";
    return payload;
}

// The last character with one of its unused low bits set ("A" to "B" and so on).
std::string dirty_tail(std::string payload) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // With 2 characters left, the last one carries 4 unused bits; with 3 left, 2 unused bits. In a
    // strict encoding these bits are zero, so the index is even, and `| 1` turns, for example, 'A'
    // (0) into 'B' (1).
    size_t i = alphabet.find(payload.back());
    payload.back() = alphabet[i | 1];
    return payload;
}

// The text up to the first dot, or the whole text if there is no dot.
std::string first_part(const std::string& signed_text) { return signed_text.substr(0, signed_text.find('.')); }

}  // namespace

// Every way a manifest can be refused, and the texts the user sees for each.
TEST(VerifyManifest, TableOfManifests) {
    // Signatures made by `other` must never verify under `key`'s public key.
    const KeyPair key, other;
    const std::string pk = key.public_b64();
    Fields base;
    base.mac = MAC;
    const std::string good = key.sign(base.json());

    // Copies `base`, changes one field and signs again, so the resulting text differs from `good`
    // only by that change.
    auto with = [&](auto change) {
        Fields f = base;
        change(f);
        return key.sign(f.json());
    };
    auto asset = [&](std::string file, uint64_t size, std::string sha) {
        return with([&](Fields& f) { f.mac = signing::asset_json(file, size, sha); });
    };
    // A signature with R and S given; the key is the identity for the small-order forgeries.
    auto sig_from = [](const signing::Bytes& r, const signing::Bytes& s) {
        signing::Bytes sig(r);
        sig.insert(sig.end(), s.begin(), s.end());
        return b64url(sig);
    };
    // Signed over the payload's base64url text, as `good` is. The "signed over the decoded JSON"
    // case shows that a signature over the raw JSON is refused.
    signing::Bytes good_sig = key.sign_bytes(first_part(good));
    signing::Bytes s_plus_l(good_sig.begin() + 32, good_sig.end());  // S + L: the same value, not canonical
    {
        unsigned carry = 0;
        // Little-endian addition with carry. For example, a byte sum of 300 stores 44 and carries
        // 1. S is below L, so S + L still fits in 32 bytes and the last carry is zero.
        for (size_t i = 0; i < 32; ++i) {
            unsigned v = s_plus_l[i] + ORDER_L[i] + carry;
            s_plus_l[i] = static_cast<unsigned char>(v);
            carry = v >> 8;
        }
    }
    const signing::Bytes zero32(32, 0);
    signing::Bytes off_curve(32, 0);
    off_curve[0] = 2;  // y = 2 is not on the curve

    // Every constant except E2 is a complete failure text. E2 is a prefix that the JSON reader's
    // own message follows.
    const std::string E1(updater::E_MALFORMED), E3(updater::E_UNKNOWN_KEY), E4(updater::E_BAD_PUBLIC_KEY),
        E5(updater::E_SIGNATURE_FORM), E6(updater::E_SIGNATURE), E7(updater::E_FORMAT_VERSION),
        E8(updater::E_ASSET), E2(updater::E_RECORD_PREFIX);
    const std::string OK = "";

    struct Case {
        const char* name;
        std::string text;
        std::string want;  // "" accepted; otherwise the failure text (E2: the prefix plus the reader's words)
        std::string key;
    };
    // Payloads of `base` whose unpadded base64url length leaves 2 or 3 characters in the last
    // group, the two cases where padding and unused bits can occur.
    const std::string p2 = payload_with_rest(base.json(), 2), p3 = payload_with_rest(base.json(), 3);
    // The "beats" cases fix the order of the checks: text form (E1), then record parse (E2), then
    // key id (E3), then a key that does not decode (E4), then signature form (E5), then a key off
    // the curve (E4), then the signature (E6), then the format version (E7), and last the assets
    // (E8).
    std::vector<Case> cases = {
        {"valid", good, OK, pk},
        {"trailing line break", good + "\n", OK, pk},
        {"surrounded by blanks", "  \t" + good + " \r\n", OK, pk},
        {"no dot", first_part(good), E1, pk},
        {"empty text", "", E1, pk},
        {"payload padded with ==", key.sign_payload(pad(p2)), E1, pk},
        {"payload padded with =", key.sign_payload(pad(p3)), E1, pk},
        {"payload's unused low bits set (2 left)", key.sign_payload(dirty_tail(p2)), E1, pk},
        {"payload's unused low bits set (3 left)", key.sign_payload(dirty_tail(p3)), E1, pk},
        {"standard base64 characters", key.sign_payload(first_part(good) + "+/"), E1, pk},
        // libsodium reads 0xdf as "_": without the alphabet check this decodes and fails later.
        {"payload holding a byte above 0x7f", key.sign_payload("\xdf" + first_part(good).substr(1)), E1, pk},
        {"one character left over", key.sign_payload(first_part(good).substr(0, (first_part(good).size() / 4) * 4) + "Q"),
         E1, pk},
        {"payload not JSON", key.sign("hello"), E2 + "expected value at line 1 column 1", pk},
        {"JSON not an object", key.sign("5"), E2 + "invalid type: integer `5`, expected struct Manifest at line 1 column 1", pk},
        {"v missing", with([](Fields& f) { f.v.reset(); }), E2 + "missing field `v`", pk},
        {"kid missing", with([](Fields& f) { f.kid.reset(); }), E2 + "missing field `kid`", pk},
        {"version missing", with([](Fields& f) { f.version.reset(); }), E2 + "missing field `version`", pk},
        {"v negative", with([](Fields& f) { f.v = "-1"; }), E2 + "invalid value: integer `-1`, expected u32", pk},
        {"v over 32 bits", with([](Fields& f) { f.v = "4294967296"; }), E2 + "invalid value: integer `4294967296`, expected u32", pk},
        {"v a string", with([](Fields& f) { f.v = "\"1\""; }), E2 + "invalid type: string \"1\", expected u32", pk},
        {"kid a number", with([](Fields& f) { f.kid = "1"; }), E2 + "invalid type: integer `1`, expected a string", pk},
        {"version null", with([](Fields& f) { f.version = "null"; }), E2 + "invalid type: null, expected a string", pk},
        {"notes a string", with([](Fields& f) { f.notes = "\"hi\""; }), E2 + "invalid type: string \"hi\", expected a map", pk},
        {"notes null", with([](Fields& f) { f.notes = "null"; }), E2 + "invalid type: null, expected a map", pk},
        {"a note not text", with([](Fields& f) { f.notes = R"({"en":5})"; }), E2 + "invalid type: integer `5`, expected a string", pk},
        {"asset without size", with([](Fields& f) { f.mac = R"({"file":"a.zip","sha256":")" + GOOD_SHA + "\"}"; }),
         E2 + "missing field `size`", pk},
        {"asset without file", with([](Fields& f) { f.mac = R"({"size":1,"sha256":")" + GOOD_SHA + "\"}"; }),
         E2 + "missing field `file`", pk},
        {"asset without sha256", with([](Fields& f) { f.mac = R"({"file":"a.zip","size":1})"; }),
         E2 + "missing field `sha256`", pk},
        {"asset size negative", with([](Fields& f) { f.mac = R"({"file":"a.zip","size":-1,"sha256":")" + GOOD_SHA + "\"}"; }),
         E2 + "invalid value: integer `-1`, expected u64", pk},
        {"asset size fractional", with([](Fields& f) { f.mac = R"({"file":"a.zip","size":1.5,"sha256":")" + GOOD_SHA + "\"}"; }),
         E2 + "invalid type: floating point `1.5`, expected u64", pk},
        {"windows asset not a record", with([](Fields& f) { f.windows = "true"; }),
         E2 + "invalid type: boolean `true`, expected struct Asset", pk},
        {"version given twice", with([](Fields& f) { f.extra = R"(,"version":"0.8.0")"; }),
         E2 + "duplicate field `version`", pk},
        {"unknown top-level key", with([](Fields& f) { f.extra = R"(,"channel":"beta","v2":{"x":[1]})"; }), OK, pk},
        {"notes missing", with([](Fields& f) { f.notes.reset(); }), OK, pk},
        {"mac and windows null", with([](Fields& f) { f.mac = "null"; f.windows = "null"; }), OK, pk},
        {"neither mac nor windows", with([](Fields& f) { f.mac.reset(); }), OK, pk},
        {"wrong kid", with([](Fields& f) { f.kid = "\"brellox-update-2\""; }), E3, pk},
        {"kid in another case", with([](Fields& f) { f.kid = "\"Brellox-update-1\""; }), E3, pk},
        {"wrong kid beats a bad signature", first_part(with([](Fields& f) { f.kid = "\"x\""; })) + ".AAAA", E3, pk},
        {"wrong kid beats a broken key", with([](Fields& f) { f.kid = "\"x\""; }), E3, "nope"},
        {"key not base64url", good, E4, "not a key!"},
        {"key padded", good, E4, pk + "="},
        {"key of 31 bytes", good, E4, b64url(signing::Bytes(31, 7))},
        {"key off the curve", good, E4, b64url(off_curve)},
        {"empty key (a build given none)", good, E4, ""},
        {"broken key beats a bad signature form", first_part(good) + ".!!", E4, "nope"},
        {"signature not base64url", first_part(good) + ".!!!!", E5, pk},
        {"signature padded", good + "==", E5, pk},
        {"signature holding a byte above 0x7f", first_part(good) + ".\xdf" + b64url(good_sig).substr(1), E5, pk},
        {"signature of 63 bytes", first_part(good) + "." + b64url(signing::Bytes(63, 1)), E5, pk},
        {"signature empty", first_part(good) + ".", E5, pk},
        {"three parts", good + ".AAAA", E5, pk},
        {"bad signature form beats a key off the curve", first_part(good) + ".!!", E5, b64url(off_curve)},
        {"another key", good, E6, other.public_b64()},
        {"signed by another key", other.sign(base.json()), E6, pk},
        {"tampered payload", first_part(with([](Fields& f) { f.version = "\"9.9.9\""; })) + "." + b64url(good_sig), E6, pk},
        {"signed over the decoded JSON", first_part(good) + "." + b64url(key.sign_bytes(base.json())), E6, pk},
        {"non-canonical S (S + L)",
         first_part(good) + "." + sig_from(signing::Bytes(good_sig.begin(), good_sig.begin() + 32), s_plus_l), E6, pk},
        {"small-order key with R = identity, S = 0", first_part(good) + "." + sig_from(identity(), zero32), E6,
         b64url(identity())},
        {"small-order R", first_part(good) + "." + sig_from(identity(), zero32), E6, pk},
        {"format 2, validly signed", with([](Fields& f) { f.v = "2"; }), E7, pk},
        // Nothing of a record under a bad signature is believed, its format version included.
        {"format 2 signed by another key", [&] { Fields f = base; f.v = "2"; return other.sign(f.json()); }(), E6, pk},
        {"format 2 with a signature of the wrong form", first_part(with([](Fields& f) { f.v = "2"; })) + ".AAAA", E5, pk},
        {"format 0", with([](Fields& f) { f.v = "0"; }), E7, pk},
        {"format 2 with a bad asset", with([](Fields& f) { f.v = "2"; f.mac = signing::asset_json("", 0, "x"); }), E7, pk},
        {"asset name of letters, digits, dots, underscores, hyphens", asset("BRELLOX_0.7.0-mac..zip", 1, GOOD_SHA), OK, pk},
        {"asset name without a dot", asset("update", 1, GOOD_SHA), OK, pk},
        {"asset digest in capitals", asset("a.zip", 1, std::string(32, 'A') + std::string(32, 'F')), OK, pk},
        {"asset name empty", asset("", 1, GOOD_SHA), E8, pk},
        {"asset name starts with a dot", asset(".a.zip", 1, GOOD_SHA), E8, pk},
        {"asset name is ..", asset("..", 1, GOOD_SHA), E8, pk},
        {"asset name with a slash", asset("a/b.zip", 1, GOOD_SHA), E8, pk},
        {"asset name with a backslash", asset("a\\\\b.zip", 1, GOOD_SHA), E8, pk},
        {"asset name with a space", asset("a b.zip", 1, GOOD_SHA), E8, pk},
        {"asset name with a non-ASCII letter", asset("caf\u00e9.zip", 1, GOOD_SHA), E8, pk},
        {"asset digest of 63 digits", asset("a.zip", 1, std::string(63, 'a')), E8, pk},
        {"asset digest of 65 digits", asset("a.zip", 1, std::string(65, 'a')), E8, pk},
        {"asset digest with a g", asset("a.zip", 1, "g" + std::string(63, 'a')), E8, pk},
        {"asset size 0", asset("a.zip", 0, GOOD_SHA), E8, pk},
        {"bad windows asset beside a good mac", with([](Fields& f) { f.windows = signing::asset_json("a b", 1, GOOD_SHA); }),
         E8, pk},
    };
    // Three comparisons: accepted, E2 by prefix (the reader appends where it found the fault), or
    // the exact text. The `!= E2` guard would send a bare E2 to the exact comparison.
    for (const Case& c : cases) {
        auto r = updater::verify_manifest(c.text, c.key);
        if (c.want.empty()) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error());
        } else if (c.want.rfind(E2, 0) == 0 && c.want != E2) {
            ASSERT_FALSE(r.ok()) << c.name;
            // The reader's words, followed by where it found the fault.
            EXPECT_EQ(r.error().substr(0, c.want.size()), c.want) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), c.want) << c.name;
        }
    }
}

TEST(VerifyManifest, ReturnsTheRecord) {
    const KeyPair key;
    Fields f;
    // Two assets with different names, sizes and digests, to show that each comes back in its own
    // field.
    f.mac = signing::asset_json("BRELLOX-0.7.0.zip", 123456, std::string(64, 'C'));
    f.windows = signing::asset_json("BRELLOX-0.7.0.exe", 7, std::string(64, '0'));
    auto r = updater::verify_manifest(key.sign(f.json()), key.public_b64());
    ASSERT_TRUE(r.ok()) << r.error();
    // `v`, `kid`, `version` and `notes` here are `Fields`' defaults, shown in the record that
    // comes back.
    EXPECT_EQ(r->v, 1u);
    EXPECT_EQ(r->kid, "brellox-update-1");
    EXPECT_EQ(r->version, "0.7.0");
    EXPECT_EQ(r->notes, (std::map<std::string, std::string>{{"en", "Faster cues"}, {"zh", "更快"}}));
    EXPECT_EQ(r->mac, (updater::Asset{"BRELLOX-0.7.0.zip", 123456, std::string(64, 'C')}));
    EXPECT_EQ(r->windows, (updater::Asset{"BRELLOX-0.7.0.exe", 7, std::string(64, '0')}));
}

TEST(VerifyManifest, NotesForALanguageFallBackToEnglish) {
    updater::Manifest m;
    // With no notes, every language, the empty one included, gives nothing.
    for (const char* lang : {"zh", "en", "ja", ""}) EXPECT_EQ(m.notes_for(lang), std::nullopt) << lang;
    m.notes = {{"en", "E"}, {"zh", "Z"}};
    EXPECT_EQ(m.notes_for("zh"), "Z");
    EXPECT_EQ(m.notes_for("en"), "E");
    // An unknown language gets English. "zh-Hans" also gets English, so there is no matching on a
    // language prefix.
    EXPECT_EQ(m.notes_for("ja"), "E");
    EXPECT_EQ(m.notes_for("zh-Hans"), "E");
    m.notes = {{"zh", "Z"}};
    // Without an English note there is nothing to fall back on.
    EXPECT_EQ(m.notes_for("ja"), std::nullopt);
}

TEST(Versions, NewerComparesNumberByNumber) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // The table fits these rules: parts separated by dots are compared as numbers; a part counts
    // by its leading digits ("5-beta" as 5, "1x2" as 1, "v1" as 0); empty and missing parts count
    // as 0; and a later extra part such as `.1` makes a version newer.
    const Case cases[] = {
        {"0.6.10", "0.6.9", true},   {"0.6.9", "0.6.10", false}, {"0.7", "0.6.5", true},
        {"0.6.5", "0.6.5", false},   {"0.6.5.0", "0.6.5", false}, {"0.6.5.1", "0.6.5", true},
        {"0.6.5-beta.1", "0.6.5", true}, {"v1.0", "0.6.5", false}, {"1", "0.99.99", true},
        {"0.6.4", "0.6.5", false},   {"", "0", false},            {"0..6", "0.0.5", true},
        {"18446744073709551616.0", "0.1", false},  // overflow counts as 0
        {"18446744073709551615", "18446744073709551614", true}, {"1x2.0", "1.9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(updater::newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// Random texts through the decoder: it never misbehaves (the sanitizers watch), answers with one of
// its own texts, and accepts nothing that differs from a signed text beyond surrounding whitespace.
TEST(VerifyManifest, RandomInputLoop) {
    const KeyPair key;
    const std::string pk = key.public_b64();
    Fields base;
    base.mac = MAC;
    base.windows = signing::asset_json("w.exe", 5, GOOD_SHA);
    const std::string good = key.sign(base.json());
    const std::string json = base.json();
    // Every fixed failure text. Record failures are recognised by their prefix instead.
    const std::vector<std::string> known = {
        std::string(updater::E_MALFORMED),   std::string(updater::E_UNKNOWN_KEY), std::string(updater::E_BAD_PUBLIC_KEY),
        std::string(updater::E_SIGNATURE_FORM), std::string(updater::E_SIGNATURE), std::string(updater::E_FORMAT_VERSION),
        std::string(updater::E_ASSET)};
    auto known_failure = [&](const std::string& e) {
        return std::find(known.begin(), known.end(), e) != known.end() ||
               e.rfind(std::string(updater::E_RECORD_PREFIX), 0) == 0;
    };
    const std::string charset = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.= \n{}[]\":,\\";
    // A fixed seed, so every run sees the same 20000 inputs.
    std::mt19937_64 rng(20240611);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Makes 1 to 4 edits: replace a character, insert one, erase 1 to 3 (the count is cut off at
    // the end of the string), or flip one bit. Inserting into an empty string uses position 0.
    auto mutate = [&](std::string s, const std::string& from) {
        for (size_t k = 1 + pick(4); k > 0; --k) {
            size_t at = s.empty() ? 0 : pick(s.size());
            switch (pick(4)) {
                case 0: if (!s.empty()) s[at] = from[pick(from.size())]; break;
                case 1: s.insert(s.begin() + static_cast<long>(at), from[pick(from.size())]); break;
                case 2: if (!s.empty()) s.erase(at, 1 + pick(3)); break;
                default: if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1 << pick(8))); break;
            }
        }
        return s;
    };
    int accepted_signed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        bool resigned = false;
        // `i % 4` splits the runs evenly: 5000 each of raw bytes, format characters, mutated
        // signed text and re-signed mutated JSON.
        switch (i % 4) {
            case 0: {  // raw bytes
                text.resize(pick(200));
                for (char& c : text) c = static_cast<char>(rng());
                break;
            }
            case 1:  // characters of the format
                text.resize(pick(300));
                for (char& c : text) c = charset[pick(charset.size())];
                break;
            case 2:  // a signed text with a few changes
                text = mutate(good, charset);
                break;
            default:  // changed JSON, signed again: the reader and the record rules get the input
                text = key.sign(mutate(json, charset));
                resigned = true;
                break;
        }
        auto r = updater::verify_manifest(text, pk);
        if (!r.ok()) {
            EXPECT_TRUE(known_failure(r.error())) << r.error();
            continue;
        }
        // A re-signed text can pass, but the format-version and key-id checks mean it still says
        // format 1 under the expected key id.
        if (resigned) {
            ++accepted_signed;
            EXPECT_EQ(r->v, 1u);
            EXPECT_EQ(r->kid, updater::KEY_ID);
        } else {
            // A text of only blanks becomes empty: `find_first_not_of` gives npos, which erases
            // everything, and npos + 1 wraps to 0.
            auto trim = [](std::string s) {
                s.erase(0, s.find_first_not_of(" \t\r\n\f\v"));
                s.erase(s.find_last_not_of(" \t\r\n\f\v") + 1);
                return s;
            };
            // Without re-signing, the only change allowed is whitespace around the signed text.
            EXPECT_EQ(trim(text), good) << "a changed text was accepted";
        }
    }
    // The re-signed mutations reach acceptance sometimes (a change in a note's text, say).
    EXPECT_GT(accepted_signed, 0);
}

TEST(Updater, UserAgentNamesTheVersionAndTheSystem) {
    // The expected string ties this test to the version and system of the build that runs it.
    EXPECT_EQ(updater::user_agent(), "BRELLOX/0.6.5 (linux)");
    EXPECT_EQ(updater::http_options().user_agent, updater::user_agent());
}

TEST(Updater, HttpErrorTexts) {
    using F = http_client::Failure;
    // Status failures name the code, transport failures wrap their detail, and read failures pass
    // the detail through unchanged.
    EXPECT_EQ(updater::http_error_text(F{F::Kind::Status, 404, {}}), "伺服器回應 404");
    EXPECT_EQ(updater::http_error_text(F{F::Kind::Transport, 0, "Dns Failed"}), "連不上更新伺服器(Dns Failed)");
    EXPECT_EQ(updater::http_error_text(F{F::Kind::Read, 0, "connection reset"}), "connection reset");
}

namespace {
// Sets or clears an environment variable for one test and puts it back afterwards.
struct EnvVar {
    std::string name;
    std::optional<std::string> saved;
    // The old value is saved only if the variable was set. A variable that was unset is unset
    // again on restore.
    EnvVar(std::string n, std::optional<std::string> value) : name(std::move(n)) {
        if (const char* v = getenv(name.c_str())) saved = v;
        set(value);
    }
    void set(const std::optional<std::string>& value) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    ~EnvVar() { set(saved); }
};
}  // namespace

TEST(Updater, CacheFolderNeedsAnAbsoluteHome) {
    EnvVar home("HOME", std::nullopt);
    // With HOME unset there is no cache folder.
    EXPECT_EQ(updater::cache_dir(), std::nullopt);
    // An empty or relative HOME would put the cache (which is cleaned by deletion) in the working folder.
    for (const char* h : {"", "rel/home", "."}) {
        home.set(h);
        EXPECT_EQ(updater::cache_dir(), std::nullopt) << '"' << h << '"';
    }
    home.set("/home/op");
    // An absolute HOME gets the cache folder under Library/Caches.
    EXPECT_EQ(updater::cache_dir(), std::filesystem::path("/home/op/Library/Caches/BRELLOX/Updates"));
}

TEST(Updater, ManifestAddressFromTheEnvironment) {
    EnvVar url("BRELLOX_UPDATE_URL", std::nullopt);
    EXPECT_EQ(updater::manifest_address(), updater::DEFAULT_URL);
    url.set(" \t ");
    // Blank and empty values fall back to the default.
    EXPECT_EQ(updater::manifest_address(), updater::DEFAULT_URL);
    url.set("");
    EXPECT_EQ(updater::manifest_address(), updater::DEFAULT_URL);
    url.set(" http://127.0.0.1:9/dl/update.txt ");
    // Any other value is returned as given, surrounding spaces included.
    EXPECT_EQ(updater::manifest_address(), " http://127.0.0.1:9/dl/update.txt ");
    EXPECT_TRUE(updater::DEFAULT_URL.starts_with("https://"));
    EXPECT_TRUE(updater::DEFAULT_URL.ends_with("/dl/update.txt"));
}
